#!/usr/bin/python3
"""Derives the line-recognition model the engine loads from the published one.

    derive-rec-logits.py REC_MODEL KEYS_TXT OUT_MODEL

The published model ends in a Softmax over the character classes. The engine wants the raw
scores (it computes the probability of the best class itself), so the final Softmax is removed
and the graph output is renamed onto its input. The character list travels inside the model as
the custom metadata entry "character": one character per line, each followed by a line feed,
copied exactly from KEYS_TXT (only the line ends are removed).

The script refuses a model whose only output is not produced by a final Softmax, so a changed
upstream model is noticed instead of silently cut in the wrong place.

Run it with Debian's interpreter (python3-onnx), not a private one.
"""

import os
import sys

import onnx


def fail(message):
    print(f"derive-rec-logits: {message}", file=sys.stderr)
    sys.exit(1)


def read_keys(path):
    with open(path, "rb") as f:
        data = f.read().decode("utf-8")
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()  # a final line feed ends the last entry, it adds none
    keys = [line[:-1] if line.endswith("\r") else line for line in lines]
    if not keys:
        fail(f"{path} lists no characters")
    return keys


def strip_final_softmax(model):
    graph = model.graph
    if len(graph.output) != 1:
        fail(f"expected one graph output, found {len(graph.output)}")
    out = graph.output[0]
    producers = [n for n in graph.node if out.name in n.output]
    if len(producers) != 1 or producers[0].op_type != "Softmax":
        kind = producers[0].op_type if producers else "nothing"
        fail(f"output {out.name!r} is produced by {kind}, not by a final Softmax")
    softmax = producers[0]
    if any(softmax.output[0] in n.input for n in graph.node if n is not softmax):
        fail("the Softmax output feeds other nodes; it is not the final step")
    logits = softmax.input[0]
    graph.node.remove(softmax)
    # The output keeps its name and shape; only the tensor behind it changes.
    for node in graph.node:
        for i, name in enumerate(node.output):
            if name == logits:
                node.output[i] = out.name
        for i, name in enumerate(node.input):
            if name == logits:
                node.input[i] = out.name


def main():
    if len(sys.argv) != 4:
        fail("usage: derive-rec-logits.py REC_MODEL KEYS_TXT OUT_MODEL")
    src, keys_path, dst = sys.argv[1:]
    model = onnx.load(src)
    keys = read_keys(keys_path)
    strip_final_softmax(model)
    for prop in list(model.metadata_props):
        if prop.key == "character":
            model.metadata_props.remove(prop)
    entry = model.metadata_props.add()
    entry.key = "character"
    entry.value = "".join(k + "\n" for k in keys)
    onnx.checker.check_model(model)
    tmp = dst + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, dst)
    print(f"derive-rec-logits: wrote {dst} ({len(keys)} characters)")


if __name__ == "__main__":
    main()
