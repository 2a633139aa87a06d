#!/usr/bin/python3
"""Masks the hand-written held-out items (tools/ner/heldout/) through the whole engine and prints
how much personal data survives and how much ordinary text is changed.

    heldout.py PROBE [--model DIR] [--no-model] [--show]

Every item goes through `PROBE mask --jsonl` with the default scheme. The masked text is lined up
with the original (longest common pieces), so every original character is either kept or
changed. A gold span survives when at least half of its non-blank characters are kept (the
strict column: when any one is); a "must stay" span is changed when any of its characters is.
"English text" is every gold span written in Latin letters without Chinese characters. Ordinary
characters are the non-blank characters outside gold spans and outside findings of the data
kinds the scheme masks on purpose wherever they stand (dates, amounts, numbers, codes...: every
kind but persons, organisations, addresses, regions, brands, products, projects and positions),
as `PROBE detect --jsonl` reports them.

Only measures: nothing here feeds training or the choice of training text.
"""

import argparse
import difflib
import glob
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MARK = re.compile(r"\[\[([PAOD]):(.*?)\]\]|\{\{(.*?)\}\}", re.S)
# What is left of markup that did not parse: doubled brackets, or a tag that lost one of its
# brackets (【[O:…]】 typed inside Chinese brackets), which would otherwise count as plain text.
BROKEN = re.compile(r"\[\[|\]\]|\{\{|\}\}|\[[PAOD]:")
TYPES = {"P": "person", "O": "organisation", "A": "address", "D": "other personal data"}


def parse_file(path):
    """[(genre, text, gold [(start, end, kind)], stay [(start, end)])] of one file."""
    items, genre, lines = [], None, []

    def flush():
        if genre is None:
            return
        raw = "\n".join(lines).strip("\n")
        text, gold, stay, pos = [], [], [], 0
        for m in MARK.finditer(raw):
            text.append(raw[pos:m.start()])
            start = sum(len(t) for t in text)
            if m.group(1):
                text.append(m.group(2))
                gold.append((start, start + len(m.group(2)), m.group(1)))
            else:
                text.append(m.group(3))
                stay.append((start, start + len(m.group(3))))
            pos = m.end()
        text.append(raw[pos:])
        t = "".join(text)
        if BROKEN.search(t):
            raise ValueError(f"{path}: broken markup in item {len(items) + 1}")
        items.append((genre, t, gold, stay))

    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("--- "):
                flush()
                genre, lines = line[4:].strip(), []
            elif genre is not None:
                lines.append(line)
    flush()
    return items


def load_items(folder=os.path.join(HERE, "heldout")):
    items = []
    for path in sorted(glob.glob(os.path.join(folder, "*.txt"))):
        items.extend(parse_file(path))
    return items


# Kinds that name things: their findings on ordinary words are what over-masking means here.
NAME_KINDS = {"Person", "Org", "Address", "Region", "Brand", "Product", "Project", "Position"}


def probe_answers(probe, command, texts, args):
    """The probe's JSON answer for each text of `texts`, as `PROBE command --jsonl` gives them."""
    inp = "".join(json.dumps({"id": i, "text": t}, ensure_ascii=False) + "\n"
                  for i, t in enumerate(texts))
    r = subprocess.run([probe, command, "--jsonl"] + args, input=inp.encode(), capture_output=True)
    if r.returncode != 0:
        sys.exit(f"{probe} {command} failed: {r.stderr.decode(errors='replace')}")
    return [json.loads(line) for line in r.stdout.decode().splitlines()]


def data_chars(probe, texts, args):
    """Per text, the characters inside findings of the other kinds (dates, amounts, codes...)."""
    out = [set() for _ in texts]
    for j in probe_answers(probe, "detect", texts, args):
        for s in j["spans"]:
            if s["source"] != "Unsure" and s["kind"] not in NAME_KINDS:
                out[j["id"]].update(range(s["start"], s["end"]))
    return out


def mask(probe, texts, args):
    out = {j["id"]: j["masked"] for j in probe_answers(probe, "mask", texts, args)}
    return [out[i] for i in range(len(texts))]


# A placeholder of the default scheme: [人名1], [手机号12], [地址3].
PLACEHOLDER = re.compile(r"\[[^\[\]\s\d]{1,12}\d+\]")


def kept_chars(orig, masked):
    """Indices of the original characters that the masked text still holds in place. The
    characters of placeholders match nothing: the 金 of [金额1] is no 金 of the original."""
    masked = PLACEHOLDER.sub(lambda m: "\ue000" * len(m.group()), masked)
    sm = difflib.SequenceMatcher(None, orig, masked, autojunk=False)
    kept = set()
    for a, _, n in sm.get_matching_blocks():
        kept.update(range(a, a + n))
    return kept


def english(s):
    return not any("\u3400" <= c <= "\u9fff" for c in s) and any(c.isascii() and c.isalpha() for c in s)


def measure(items, masked, data):
    """Counts per measure: {name: [survived_or_changed, total]} plus the strict gold counts."""
    res = {k: [0, 0, 0] for k in ("P", "O", "A", "D", "EN")}
    plain = [0, 0]
    stay = [0, 0]
    misses = []
    for (genre, text, gold, stays), m, skip in zip(items, masked, data):
        kept = kept_chars(text, m)
        in_gold = set()
        for s, e, kind in gold:
            in_gold.update(range(s, e))
            idx = [i for i in range(s, e) if not text[i].isspace()]
            k = sum(1 for i in idx if i in kept)
            survived = 2 * k >= len(idx)
            for key in (kind, "EN") if english(text[s:e]) else (kind,):
                res[key][0] += survived
                res[key][1] += 1
                res[key][2] += k > 0
            if survived:
                misses.append(("kept", kind, text[s:e]))
        run = []
        for i, c in enumerate(text + " "):
            if i < len(text) and i not in in_gold and i not in skip and not c.isspace():
                plain[1] += 1
                plain[0] += i not in kept
                if i not in kept:
                    run.append(i)
                    continue
            if run:
                # Show each changed stretch with a few characters either side, so the cause can be read.
                a, b = run[0], run[-1] + 1
                misses.append(("changed", "plain",
                               text[max(0, a - 4):a] + "<" + text[a:b] + ">" + text[b:b + 4]))
                run = []
        for s, e in stays:
            changed = any(i not in kept for i in range(s, e) if not text[i].isspace())
            stay[0] += changed
            stay[1] += 1
            if changed:
                misses.append(("changed", "stay", text[s:e]))
    return res, plain, stay, misses


def pct(a, b):
    return f"{a}/{b} = {a / b:.1%}" if b else "-"


def report(items, runs, show=False):
    n_chars = sum(len(t) for _, t, _, _ in items)
    print(f"## Hand-written held-out text, whole engine ({len(items)} items, {n_chars} characters, "
          f"{len({g for g, _, _, _ in items})} genres)\n")
    print("| | persons surviving | organisations surviving | English-text personal data surviving "
          "| addresses surviving | other personal data surviving | ordinary characters changed "
          "| must-stay spans changed |")
    print("|---|---|---|---|---|---|---|---|")
    for label, masked, data in runs:
        res, plain, stay, misses = measure(items, masked, data)
        cols = [pct(res[k][0], res[k][1]) for k in ("P", "O", "EN", "A", "D")]
        print(f"| {label} | " + " | ".join(cols) + f" | {pct(*plain)} | {pct(*stay)} |")
    print("\n(strict: gold spans with any character left) " + ", ".join(
        f"{TYPES.get(k, 'English text')} {pct(res[k][2], res[k][1])}" for k in ("P", "O", "EN")))
    if show:
        for what, kind, s in misses:
            print(f"{what}\t{kind}\t{s!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("probe")
    ap.add_argument("--model", help="entity model folder (else the probe's default)")
    ap.add_argument("--no-model", action="store_true", help="also measure the rules alone")
    ap.add_argument("--show", action="store_true", help="list every surviving or changed span")
    ap.add_argument("--items", default=os.path.join(HERE, "heldout"),
                    help="folder of items in the same markup (tools/ner/dev for the development set)")
    a = ap.parse_args()
    items = load_items(a.items)
    texts = [t for _, t, _, _ in items]
    runs = []
    setups = [("rules only (--no-model)", ["--no-model"])] if a.no_model else []
    setups.append(("with the model", ["--model", a.model] if a.model else []))
    for label, args in setups:
        runs.append((label, mask(a.probe, texts, args), data_chars(a.probe, texts, args)))
    report(items, runs, a.show)


if __name__ == "__main__":
    main()
