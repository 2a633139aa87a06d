#!/usr/bin/python3
"""Masks Chinese prose that holds no personal data with the rules alone and counts what changes.

    prose-changes.py PROBE [--corpus man|messages|FILE.jsonl] [--top N] [--model]

The prose comes from Debian packages: the Chinese manual pages of manpages-zh (lines that credit
people left out) and the Simplified Chinese message catalogues under /usr/share/locale (read with
gettext's msgunfmt; the catalogues of country, language and currency names left out), or from a
file with one {"id": ..., "text": ...} object a line, such as tools/prose-samples.jsonl: short
hand-written news, history, recipes, chats, notices, contracts and judgments that name historical
figures, brands, dishes, public places and institutions, hidden names and contract terms, but no
one's personal data (its few dates, amounts and findings of health are meant to be found). Every text goes through
`PROBE mask --no-model --jsonl` (the whole engine with --model); the masked text is lined up with
the original, and every non-blank character that did not stay is counted, by the kind of the
finding that `PROBE detect --jsonl` reports over it. On such prose every change is a false
finding; the most frequent findings of each kind are listed with a little of their context.
"""

import argparse
import collections
import difflib
import glob
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "ner"))
import common  # noqa: E402  (the manual-page reader the entity model's training uses)
import heldout  # noqa: E402  (its way of running the probe over many texts)


def man_texts():
    """Paragraphs of the Chinese manual pages, without the sections and lines that credit people."""
    return [p for _, p in common.manpage_paragraphs()]


def message_texts():
    """Translated messages of the zh_CN catalogues with at least six Chinese characters."""
    out = []
    unescape = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    for mo in sorted(glob.glob("/usr/share/locale/zh_CN/LC_MESSAGES/*.mo")):
        if os.path.basename(mo).startswith("iso_"):
            continue
        po = subprocess.run(["msgunfmt", mo], capture_output=True).stdout.decode("utf-8", "replace")
        parts = None
        for line in po.splitlines() + [""]:
            m = re.match(r'msgstr(?:\[\d\])? "(.*)"$', line)
            if m:
                parts = [m.group(1)]
            elif line.startswith('"') and parts is not None:
                parts.append(line[1:-1])
            else:
                if parts:
                    t = re.sub(r"\\(.)", lambda x: unescape.get(x.group(1), x.group(1)), "".join(parts))
                    if sum(1 for c in t if "\u4e00" <= c <= "\u9fff") >= 6:
                        out.append(t)
                parts = None
    return out


def run(probe, cmd, texts, model):
    return {j["id"]: j for j in heldout.probe_answers(probe, cmd, texts, [] if model else ["--no-model"])}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("probe")
    ap.add_argument("--corpus", default="man", help="man, messages, or a .jsonl file")
    ap.add_argument("--top", type=int, default=10, help="findings listed per kind")
    ap.add_argument("--model", action="store_true", help="the whole engine, not the rules alone")
    a = ap.parse_args()
    if a.corpus == "man":
        texts = man_texts()
    elif a.corpus == "messages":
        texts = message_texts()
    else:
        with open(a.corpus, encoding="utf-8") as f:
            texts = [json.loads(line)["text"] for line in f if line.strip()]
    masked, found = run(a.probe, "mask", texts, a.model), run(a.probe, "detect", texts, a.model)
    total = changed = 0
    by_kind = collections.Counter()
    spans = collections.defaultdict(collections.Counter)
    context = {}
    for i, t in enumerate(texts):
        kept = set()
        for x, _, n in difflib.SequenceMatcher(None, t, masked[i]["masked"], autojunk=False).get_matching_blocks():
            kept.update(range(x, x + n))
        owner = {}
        for s in found[i]["spans"]:
            if s["source"] == "Unsure":
                continue
            owner.update((k, s["kind"]) for k in range(s["start"], s["end"]))
            w = t[s["start"]:s["end"]]
            spans[s["kind"]][w] += 1
            context.setdefault((s["kind"], w), t[max(0, s["start"] - 10):s["end"] + 10])
        for k, c in enumerate(t):
            if not c.isspace():
                total += 1
                if k not in kept:
                    changed += 1
                    by_kind[owner.get(k, "?")] += 1
    print(f"{len(texts)} texts, {total} non-blank characters, {changed} changed = {changed / max(total, 1):.3%}")
    for kind, n in by_kind.most_common():
        print(f"  {kind:10s} {n:6d} characters in {sum(spans[kind].values())} findings")
        for w, c in spans[kind].most_common(a.top):
            print(f"      {c:4d}  {w!r}  … {context[(kind, w)]!r}")


if __name__ == "__main__":
    main()
