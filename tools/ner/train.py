#!/usr/bin/python3
"""Trains the entity model and writes model.int8.onnx, vocab.txt and labels.json.

    train.py OUT_DIR [--docs N] [--epochs E] [--minutes M] [--threads T]

A character-level network: token embeddings (masked by "attention_mask", plus a token-type
embedding), a stack of dilated 1-D convolutions with residual connections, and a linear layer to
the BIOES labels. The weights are stored as int8 with one scale per output channel (per row for
the embeddings) and widened back to float inside the graph, so the file stays small.

Everything is seeded: the same arguments on the same machine give the same files.
Run with Debian's interpreter and packages (python3-torch, python3-onnx).
"""

import argparse
import json
import os
import random
import sys
import time

import numpy as np
import torch
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common as C  # noqa: E402

DIM = 96
DILATIONS = [1, 2, 4, 8, 16, 1]
KERNEL = 3


class Net(nn.Module):
    def __init__(self, vocab_size, n_labels, dim=DIM, dilations=DILATIONS):
        super().__init__()
        self.emb = nn.Embedding(vocab_size, dim)
        self.tt = nn.Embedding(2, dim)
        self.convs = nn.ModuleList(
            nn.Conv1d(dim, dim, KERNEL, dilation=d, padding=d * (KERNEL - 1) // 2) for d in dilations)
        self.out = nn.Linear(dim, n_labels)
        self.drop = nn.Dropout(0.1)
        nn.init.normal_(self.emb.weight, std=0.3)
        nn.init.zeros_(self.tt.weight)
        for c in self.convs:
            nn.init.kaiming_normal_(c.weight, nonlinearity="relu")
            c.weight.data *= 0.5
            nn.init.zeros_(c.bias)

    def forward(self, ids, mask, tt):
        m = mask.unsqueeze(-1).float()
        x = (self.emb(ids) * m + self.tt(tt)) * m
        x = self.drop(x).transpose(1, 2)
        mt = m.transpose(1, 2)
        for conv in self.convs:
            x = (x + torch.relu(conv(x))) * mt
            x = self.drop(x)
        return self.out(x.transpose(1, 2))


# ---- data ----------------------------------------------------------------------------------------

def encode_docs(vocab, docs):
    """(ids, labels) sequences with [CLS] and [SEP], cut at the engine's window length."""
    out = []
    for _, text, ents in docs:
        toks = vocab.tokenize(text)
        labs = C.token_labels(toks, ents)
        for o in range(0, max(1, len(toks)), C.MAX_TOKENS - 16):
            t = toks[o:o + C.MAX_TOKENS]
            if not t:
                break
            ids = [C.CLS] + [x[0] for x in t] + [C.SEP]
            lab = [-100] + labs[o:o + C.MAX_TOKENS] + [-100]
            out.append((ids, lab))
            if o + C.MAX_TOKENS >= len(toks):
                break
    return out


def prose_docs(held_out):
    docs = []
    for path, p in C.manpage_paragraphs():
        if C.held_out_file(path) == held_out:
            for k in range(0, len(p), 200):
                docs.append(("prose", p[k:k + 200], []))
    return docs


def spliced(prose, doc, rng):
    """A generated document set into a piece of prose at a sentence end, so labelled lines also
    appear with real writing around them."""
    _, text, _ = prose
    genre, dtext, ents = doc
    cuts = [i + 1 for i, c in enumerate(text) if c in "。；！？\n"] or [len(text)]
    at = rng.choice(cuts)
    sep = rng.choice(["", "\n", "\n\n", " "])
    head = text[:at] + sep
    tail = sep + text[at:]
    return (genre, head + dtext + tail, [(s + len(head), e + len(head), t) for s, e, t in ents])


def batches(seqs, batch_tokens, rng):
    order = sorted(range(len(seqs)), key=lambda i: (len(seqs[i][0]), rng.random()))
    groups, cur, longest = [], [], 0
    for i in order:
        n = len(seqs[i][0])
        if cur and max(longest, n) * (len(cur) + 1) > batch_tokens:
            groups.append(cur)
            cur, longest = [], 0
        cur.append(i)
        longest = max(longest, n)
    if cur:
        groups.append(cur)
    rng.shuffle(groups)
    for g in groups:
        L = max(len(seqs[i][0]) for i in g)
        ids = torch.zeros((len(g), L), dtype=torch.long)
        lab = torch.full((len(g), L), -100, dtype=torch.long)
        mask = torch.zeros((len(g), L), dtype=torch.long)
        for r, i in enumerate(g):
            a, b = seqs[i]
            ids[r, :len(a)] = torch.tensor(a)
            lab[r, :len(b)] = torch.tensor(b)
            mask[r, :len(a)] = 1
        yield ids, mask, lab


# ---- int8 weights --------------------------------------------------------------------------------

def quantize(w, axis):
    """Symmetric int8 with one scale per slice along `axis`: (q, scale)."""
    w = w.detach().numpy().astype(np.float32)
    red = tuple(i for i in range(w.ndim) if i != axis)
    amax = np.abs(w).max(axis=red, keepdims=True)
    scale = np.where(amax > 0, amax / 127.0, 1.0).astype(np.float32)
    q = np.clip(np.round(w / scale), -127, 127).astype(np.int8)
    return q, scale.reshape(-1)


def dequantized_state(net):
    """The network with every stored weight replaced by its int8 round trip."""
    q = {}
    qe, se = quantize(net.emb.weight, 0)
    q["emb.weight"] = (qe.astype(np.float32) * se[:, None])
    for k, c in enumerate(net.convs):
        qc, sc = quantize(c.weight, 0)
        q[f"convs.{k}.weight"] = qc.astype(np.float32) * sc[:, None, None]
    qo, so = quantize(net.out.weight, 0)
    q["out.weight"] = qo.astype(np.float32) * so[:, None]
    state = net.state_dict()
    for k, v in q.items():
        state[k] = torch.from_numpy(v)
    return state


def unseen_to_unk(net, seen):
    """Tokens that training never showed keep their random start; give them the embedding of
    [UNK], which training did teach, so a rare character reads as an unknown one."""
    with torch.no_grad():
        unk = net.emb.weight[C.UNK].clone()
        for i in range(net.emb.weight.shape[0]):
            if i not in seen and i not in (C.PAD, C.CLS, C.SEP):
                net.emb.weight[i] = unk


# ---- ONNX ----------------------------------------------------------------------------------------

def export_onnx(net, path):
    import onnx
    from onnx import TensorProto, helper, numpy_helper

    inits, nodes = [], []

    def init(name, arr):
        inits.append(numpy_helper.from_array(arr, name))
        return name

    def node(op, ins, outs, **kw):
        nodes.append(helper.make_node(op, ins, outs, **kw))
        return outs[0]

    qe, se = quantize(net.emb.weight, 0)
    init("emb_q", qe)
    init("emb_scale", se.reshape(-1, 1))
    init("tt_emb", net.tt.weight.detach().numpy().astype(np.float32))
    node("Gather", ["emb_q", "input_ids"], ["e_q"], axis=0)
    node("Cast", ["e_q"], ["e_f"], to=TensorProto.FLOAT)
    node("Gather", ["emb_scale", "input_ids"], ["e_s"], axis=0)
    node("Mul", ["e_f", "e_s"], ["e"])
    node("Cast", ["attention_mask"], ["m_f"], to=TensorProto.FLOAT)
    init("axis2", np.array([2], dtype=np.int64))
    node("Unsqueeze", ["m_f", "axis2"], ["m"])
    node("Mul", ["e", "m"], ["e_m"])
    node("Gather", ["tt_emb", "token_type_ids"], ["t"], axis=0)
    node("Add", ["e_m", "t"], ["x0a"])
    node("Mul", ["x0a", "m"], ["x0b"])
    node("Transpose", ["x0b"], ["x0"], perm=[0, 2, 1])
    x = "x0"
    for k, c in enumerate(net.convs):
        qc, sc = quantize(c.weight, 0)
        init(f"c{k}_q", qc)
        init(f"c{k}_s", sc)
        init(f"c{k}_z", np.zeros(sc.shape, dtype=np.int8))
        init(f"c{k}_b", c.bias.detach().numpy().astype(np.float32))
        node("DequantizeLinear", [f"c{k}_q", f"c{k}_s", f"c{k}_z"], [f"c{k}_w"], axis=0)
        d = c.dilation[0]
        node("Conv", [x, f"c{k}_w", f"c{k}_b"], [f"c{k}_y"], dilations=[d], kernel_shape=[KERNEL],
             pads=[c.padding[0], c.padding[0]], strides=[1], group=1)
        node("Relu", [f"c{k}_y"], [f"c{k}_r"])
        # The engine passes an attention mask of ones only, so the layers need not mask again:
        # the input's masking already zeroes padding, and the convolutions pad with zeros.
        x = node("Add", [x, f"c{k}_r"], [f"x{k + 1}"])
    node("Transpose", [x], ["h"], perm=[0, 2, 1])
    qo, so = quantize(net.out.weight, 0)           # [C, D], one scale per label
    init("o_q", np.ascontiguousarray(qo.T))        # [D, C]
    init("o_s", so)
    init("o_z", np.zeros(so.shape, dtype=np.int8))
    init("o_b", net.out.bias.detach().numpy().astype(np.float32))
    node("DequantizeLinear", ["o_q", "o_s", "o_z"], ["o_w"], axis=1)
    node("MatMul", ["h", "o_w"], ["o_y"])
    node("Add", ["o_y", "o_b"], ["logits"])

    ins = [helper.make_tensor_value_info(n, TensorProto.INT64, [1, "L"])
           for n in ("input_ids", "attention_mask", "token_type_ids")]
    outs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "L", len(C.LABELS)])]
    graph = helper.make_graph(nodes, "entities", ins, outs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="varlo-ner")
    model.ir_version = 7
    onnx.checker.check_model(model)
    with open(path, "wb") as f:
        f.write(model.SerializeToString())


# ---- main ----------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--docs", type=int, default=100000)
    ap.add_argument("--epochs", type=int, default=3)
    ap.add_argument("--minutes", type=float, help="stop training after this long (the result then "
                    "depends on the machine's speed)")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--save", help="also keep the float weights here (for the evaluation)")
    ap.add_argument("--dim", type=int, default=DIM)
    ap.add_argument("--dilations", default=",".join(map(str, DILATIONS)))
    ap.add_argument("--prose", type=int, default=10000, help="paragraph pieces of prose to mix in")
    ap.add_argument("--init", help="start from these float weights (train.py --save) instead of "
                    "random ones; the vocabulary must be the same")
    ap.add_argument("--lr", type=float, default=3e-3, help="peak learning rate")
    ap.add_argument("--later-templates", action="store_true",
                    help="also draw the templates of the second stage")
    ap.add_argument("--noise", type=float, default=0.0,
                    help="share of characters outside entities swapped for characters from "
                    "elsewhere in the batch, so no one context word is relied on")
    ap.add_argument("--more", action="store_true",
                    help="also draw the further genres and the line ends inside names")
    ap.add_argument("--wide", action="store_true",
                    help="also draw the wider word lists and the genres of English running text")
    ap.add_argument("--orgs", action="store_true",
                    help="also draw the genres of organisations as daily business names them")
    ap.add_argument("--words", action="store_true",
                    help="now and then an ordinary word (Debian's python3-jieba dictionary) where a "
                         "name stood, and hard negatives from that dictionary")
    ap.add_argument("--en-prose", type=int, default=0,
                    help="pieces of English prose (Debian's manual pages) to mix in, half of them "
                    "with a generated document set into them")
    ap.add_argument("--spliced", type=int, default=15000,
                    help="generated documents set into further pieces of prose")
    a = ap.parse_args()

    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    rng = random.Random(a.seed)
    np.random.seed(a.seed)

    t0 = time.time()
    prose = prose_docs(held_out=False)
    extra = sorted({c for _, p, _ in prose for c in p if not c.isascii()})
    random.Random(a.seed).shuffle(prose)
    # Prose is short of the pieces wanted: the spliced documents reuse it.
    background = [prose[(k * 7919) % len(prose)] for k in range(a.spliced)] if prose else []
    prose = prose[:a.prose]
    vocab = C.build_vocab(extra)

    def generated(seed, n):
        return C.corpus_docs(seed, n, held_out=False, later=a.later_templates, more=a.more,
                             wide=a.wide, orgs=a.orgs, words=a.words)

    docs = list(generated(a.seed, a.docs))
    docs += [spliced(p, d, rng) for p, d in zip(background, generated(a.seed + 1, len(background)))]
    if a.en_prose:
        en = [("prose", p[k:k + 300], []) for _, p in C.english_manpage_paragraphs()
              for k in range(0, len(p), 300)]
        random.Random(a.seed + 2).shuffle(en)
        en = en[:a.en_prose]
        half = len(en) // 2
        prose += en[:half]
        docs += [spliced(p, d, rng) for p, d in zip(en[half:], generated(a.seed + 2, len(en) - half))]
    seqs = encode_docs(vocab, docs + prose)
    seen = {t for ids, _ in seqs for t in ids}
    print(f"vocab {len(vocab.tokens)}, sequences {len(seqs)} ({len(prose)} prose), "
          f"tokens {sum(len(s[0]) for s in seqs)}, {time.time() - t0:.0f}s", flush=True)

    dil = [int(d) for d in a.dilations.split(",")]
    net = Net(len(vocab.tokens), len(C.LABELS), a.dim, dil)
    if a.init:
        ck = torch.load(a.init)
        net.load_state_dict(ck["state"])
        # Tokens that the first stage never showed already read as [UNK]; keep them so.
        seen |= set(range(len(vocab.tokens)))
    opt = torch.optim.AdamW(net.parameters(), lr=a.lr, weight_decay=0.01)
    steps_per_epoch = sum(1 for _ in batches(seqs, 4096, random.Random(0)))
    total = steps_per_epoch * a.epochs
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=a.lr, total_steps=total, pct_start=0.1)
    weights = torch.ones(len(C.LABELS))
    loss_fn = nn.CrossEntropyLoss(ignore_index=-100, weight=weights)
    deadline = time.time() + a.minutes * 60 if a.minutes else float("inf")
    step = 0
    net.train()
    for ep in range(a.epochs):
        tot, cnt = 0.0, 0
        for ids, mask, lab in batches(seqs, 4096, rng):
            # Unknown characters in names: teach [UNK] to read like any other character.
            drop = (torch.rand(ids.shape) < 0.02) & (ids > C.SEP)
            ids = torch.where(drop, torch.full_like(ids, C.UNK), ids)
            if a.noise:
                # Real writing puts names among words the templates never used.
                src = ids.reshape(-1)[torch.randint(0, ids.numel(), ids.shape)]
                swap = (torch.rand(ids.shape) < a.noise) & (lab == 0) & (ids > C.SEP) & (src > C.SEP)
                ids = torch.where(swap, src, ids)
            logits = net(ids, mask, torch.zeros_like(ids))
            loss = loss_fn(logits.reshape(-1, logits.shape[-1]), lab.reshape(-1))
            opt.zero_grad()
            loss.backward()
            opt.step()
            if step < total - 1:
                sched.step()
            step += 1
            tot += loss.item()
            cnt += 1
            if step % 100 == 0:
                print(f"epoch {ep} step {step}/{total} loss {tot / cnt:.4f} "
                      f"{time.time() - t0:.0f}s", flush=True)
            if time.time() > deadline:
                break
        print(f"epoch {ep} done, loss {tot / max(cnt, 1):.4f}, {time.time() - t0:.0f}s", flush=True)
        if time.time() > deadline:
            print("time limit reached", flush=True)
            break

    net.eval()
    unseen_to_unk(net, seen)
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.out, "vocab.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(vocab.tokens) + "\n")
    with open(os.path.join(a.out, "labels.json"), "w", encoding="utf-8") as f:
        json.dump(C.LABELS, f)
        f.write("\n")
    export_onnx(net, os.path.join(a.out, "model.int8.onnx"))
    if a.save:
        torch.save({"state": net.state_dict(), "dim": a.dim, "dilations": dil}, a.save)
    print(f"written to {a.out}, {time.time() - t0:.0f}s", flush=True)


if __name__ == "__main__":
    main()
