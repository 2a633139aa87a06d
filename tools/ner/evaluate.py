#!/usr/bin/python3
"""Measures a trained entity model on text that training never saw.

    evaluate.py WEIGHTS PROBE [--docs N] [--seed S] [--model DIR]

WEIGHTS is the float weights that train.py --save kept, or "-" to read them back from the int8
file in the model folder (the same numbers the evaluation uses either way), so a committed model
can be measured again.

1. The model alone: precision, recall and F1 per type on documents from the held-out templates
   with a different seed, computed with the int8 weights exactly as the shipped file holds them,
   and the entities it invents per 10,000 characters of held-out prose (manual pages training
   never saw).
2. The whole engine through `PROBE mask --jsonl` and `PROBE detect --jsonl`, with and without the
   model: the share of person names that survive masking, and the share of the prose's characters
   that get masked (over-masking of ordinary text).
"""

import argparse
import os
import sys
from collections import Counter

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common as C  # noqa: E402
import heldout  # noqa: E402
import train as T  # noqa: E402


def weights_of_onnx(path):
    """The checkpoint train.py would have saved, rebuilt from the int8 weights of the file."""
    import onnx
    from onnx import numpy_helper
    m = onnx.load(path)
    w = {i.name: numpy_helper.to_array(i) for i in m.graph.initializer}
    f = lambda a: torch.from_numpy(a.astype("float32"))  # noqa: E731
    state = {"emb.weight": f(w["emb_q"]) * f(w["emb_scale"]), "tt.weight": f(w["tt_emb"])}
    dil = []
    for n in m.graph.node:
        if n.op_type == "Conv":
            k = len(dil)
            dil.append(next(list(a.ints) for a in n.attribute if a.name == "dilations")[0])
            state[f"convs.{k}.weight"] = f(w[f"c{k}_w"]) if f"c{k}_w" in w else \
                f(w[f"c{k}_q"]) * f(w[f"c{k}_s"])[:, None, None]
            state[f"convs.{k}.bias"] = f(w[f"c{k}_b"])
    state["out.weight"] = (f(w["o_q"]) * f(w["o_s"])[None, :]).T.contiguous()
    state["out.bias"] = f(w["o_b"])
    return {"state": state, "dim": state["emb.weight"].shape[1], "dilations": dil}


def load(weights, vocab_path):
    with open(vocab_path, encoding="utf-8") as f:
        tokens = f.read().split("\n")[:-1]
    vocab = C.Vocab(tokens)
    if weights == "-":
        ck = weights_of_onnx(os.path.join(os.path.dirname(vocab_path), "model.int8.onnx"))
    else:
        ck = torch.load(weights)
    net = T.Net(len(tokens), len(C.LABELS), ck["dim"], ck["dilations"])
    net.load_state_dict(ck["state"])
    net.load_state_dict(T.dequantized_state(net))
    net.eval()
    return vocab, net


def predict(vocab, net, text):
    toks = vocab.tokenize(text)
    out = []
    o = 0
    while toks:
        w = toks[o:o + C.MAX_TOKENS]
        ids = torch.tensor([[C.CLS] + [t[0] for t in w] + [C.SEP]])
        with torch.no_grad():
            logits = net(ids, torch.ones_like(ids), torch.zeros_like(ids))[0, 1:-1]
        out.extend(C.decode(w, logits.argmax(-1).tolist()))
        if o + C.MAX_TOKENS >= len(toks):
            break
        o += C.MAX_TOKENS - 16
    return set(out)


def model_scores(vocab, net, docs):
    tp, fp, fn = Counter(), Counter(), Counter()
    for _, text, ents in docs:
        gold = {(s, e, t) for s, e, t in ents}
        pred = predict(vocab, net, text)
        for x in pred & gold:
            tp[x[2]] += 1
        for x in pred - gold:
            fp[x[2]] += 1
        for x in gold - pred:
            fn[x[2]] += 1
    rows = []
    for t in C.TYPES:
        p = tp[t] / max(tp[t] + fp[t], 1)
        r = tp[t] / max(tp[t] + fn[t], 1)
        f = 2 * p * r / max(p + r, 1e-9)
        rows.append((t, tp[t] + fn[t], p, r, f))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("weights")
    ap.add_argument("probe")
    ap.add_argument("--model", default=os.path.join(C.W.ROOT, "varlo-engine", "models", "ner"))
    ap.add_argument("--docs", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=20261217)
    ap.add_argument("--more", action="store_true",
                    help="documents of the further genres too (a different benchmark from the default)")
    a = ap.parse_args()
    torch.set_num_threads(2)

    vocab, net = load(a.weights, os.path.join(a.model, "vocab.txt"))
    docs = list(C.corpus_docs(a.seed, a.docs, held_out=True, more=a.more))
    print("## The model alone, held-out templates and seed "
          f"({len(docs)} documents, {sum(len(d[1]) for d in docs)} characters)\n")
    print("| type | entities | precision | recall | F1 |\n|---|---|---|---|---|")
    for t, n, p, r, f in model_scores(vocab, net, docs):
        print(f"| {t} | {n} | {p:.3f} | {r:.3f} | {f:.3f} |")

    prose = [p for path, p in C.manpage_paragraphs() if C.held_out_file(path)]
    chars = sum(len(p) for p in prose)
    invented = Counter()
    for p in prose:
        for s, e, t in predict(vocab, net, p):
            invented[t] += 1
    print(f"\nHeld-out prose without entities: {len(prose)} paragraphs, {chars} characters; entities "
          "the model reports per 10,000 characters: " +
          ", ".join(f"{t} {invented[t] * 1e4 / chars:.2f}" for t in C.TYPES))

    print("\n## The whole engine (varlo-probe), held-out documents\n")
    texts = [d[1] for d in docs]
    names = [{d[1][s:e] for s, e, t in d[2] if t == "PERSON"} for d in docs]
    total = sum(len(n) for n in names)
    print("| | person names surviving masking | prose characters masked | prose findings per 10,000 characters |")
    print("|---|---|---|---|")
    for label, args in (("rules only (--no-model)", ["--no-model"]),
                        ("with the model", ["--model", a.model])):
        masked = heldout.probe_answers(a.probe, "mask", texts, args)
        survived = sum(1 for n, m in zip(names, masked) for x in n if x in m["masked"])
        found = heldout.probe_answers(a.probe, "detect", prose, args)
        covered = 0
        count = 0
        for f in found:
            spans = [s for s in f["spans"] if s["source"] != "Unsure"]
            count += len(spans)
            marks = set()
            for s in spans:
                marks.update(range(s["start"], s["end"]))
            covered += len(marks)
        print(f"| {label} | {survived}/{total} = {survived / total:.1%} | {covered}/{chars} = "
              f"{covered / chars:.2%} | {count * 1e4 / chars:.2f} |")


if __name__ == "__main__":
    main()
