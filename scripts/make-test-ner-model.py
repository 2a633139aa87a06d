#!/usr/bin/python3
"""Writes a tiny token-classification model whose answers are known in advance.

    make-test-ner-model.py FOLDER

FOLDER receives model.onnx, model.int8.onnx, vocab.txt and labels.json. The network looks every
token id up in a fixed score table, so each vocabulary token always gets the same label scores;
the tests of the entity model rely on the table below. The last vocabulary entry lies outside
the score table on purpose: a text holding it makes the run fail inside the runtime.

Run it with Debian's interpreter (python3-onnx, python3-numpy), not a private one.
"""

import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

LABELS = ["O", "B-PERSON", "I-PERSON", "B-LOC", "I-LOC", "B-ORG", "I-ORG", "E-ORG",
          "S-name", "B-PER", "S-company"]

# token -> (best label, probability of the best label, label that comes second). A second label
# is given only where the test relies on it: the "unsure" rows put the rest of the probability
# mass on it, everything else gets a tiny share.
TABLE = [
    ("[PAD]", "O", 0.99, None),
    ("[UNK]", "O", 0.99, None),
    ("[CLS]", "O", 0.99, None),
    ("[SEP]", "O", 0.99, None),
    ("张", "B-PERSON", 0.99, None),
    ("三", "I-PERSON", 0.99, None),
    ("在", "O", 0.99, None),
    ("北", "B-LOC", 0.99, None),
    ("京", "I-LOC", 0.99, None),
    ("华", "B-ORG", 0.99, None),
    ("为", "I-ORG", 0.99, None),
    ("公", "I-ORG", 0.99, None),
    ("司", "E-ORG", 0.99, None),
    ("李", "O", 0.85, "B-PERSON"),   # uncertain: 1 - P(O) = 0.15
    ("四", "O", 0.85, "I-PERSON"),
    ("王", "O", 0.95, "B-PERSON"),   # nearly sure: 1 - P(O) = 0.05
    ("某", "B-PER", 0.99, None),     # a type that maps to no kind
    ("甲", "O", 0.99, None),         # the quantised model calls this one a name
    ("的", "O", 0.99, None),
    ("。", "O", 0.99, None),
    ("，", "O", 0.99, None),
    ("é", "S-name", 0.99, None),
    ("hello", "B-PERSON", 0.99, None),
    ("world", "I-PERSON", 0.99, None),
    ("play", "O", 0.99, None),
    ("##ing", "O", 0.99, None),
    ("20", "O", 0.99, None),
    ("##24", "O", 0.99, None),
    ("acme", "S-company", 0.99, None),
    ("炸", "O", 0.99, None),         # beyond the score table: the run fails
]

QUANTISED_CHANGES = {"甲": ("S-name", 0.99, None)}


def scores(best, p, second):
    """Logits whose softmax gives `best` probability p and `second` most of the rest."""
    n = len(LABELS)
    probs = np.full(n, 1e-4, dtype=np.float64)
    probs[LABELS.index(best)] = p
    if second is not None:
        probs[LABELS.index(second)] = 1.0 - p - 1e-4 * (n - 2)
    probs /= probs.sum()
    return [math.log(x) for x in probs]


def build(table_rows):
    weights = np.array([scores(*row[1:]) for row in table_rows[:-1]], dtype=np.float32)
    o_shift = np.zeros(len(LABELS), dtype=np.float32)
    o_shift[LABELS.index("O")] = 50.0
    seq = ["batch", "sequence"]
    inputs = [helper.make_tensor_value_info(name, TensorProto.INT64, seq)
              for name in ("input_ids", "attention_mask", "token_type_ids")]
    output = helper.make_tensor_value_info("logits", TensorProto.FLOAT,
                                           ["batch", "sequence", len(LABELS)])
    # attention_mask 1 and token_type_ids 0 leave the table's scores as they are; anything else
    # pushes every token to "O", so feeding the inputs wrongly shows up in the answers.
    nodes = [
        helper.make_node("Gather", ["weights", "input_ids"], ["looked_up"], axis=0),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["token_type_ids"], ["type_f"], to=TensorProto.FLOAT),
        helper.make_node("Sub", ["one", "mask_f"], ["unmasked"]),
        helper.make_node("Add", ["unmasked", "type_f"], ["off"]),
        helper.make_node("Unsqueeze", ["off", "last_axis"], ["off3"]),
        helper.make_node("Mul", ["off3", "o_shift"], ["shift"]),
        helper.make_node("Add", ["looked_up", "shift"], ["logits"]),
    ]
    initializers = [
        numpy_helper.from_array(weights, "weights"),
        numpy_helper.from_array(o_shift, "o_shift"),
        numpy_helper.from_array(np.array(1.0, dtype=np.float32), "one"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis"),
    ]
    graph = helper.make_graph(nodes, "test_ner", inputs, [output], initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="varlo-test")
    model.ir_version = 8
    helper.set_model_props(model, {"purpose": "synthetic entity model for tests"})
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-test-ner-model.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    quantised = [(tok, *QUANTISED_CHANGES.get(tok, rest)) for tok, *rest in TABLE]
    onnx.save(build(TABLE), os.path.join(folder, "model.onnx"))
    onnx.save(build(quantised), os.path.join(folder, "model.int8.onnx"))
    with open(os.path.join(folder, "vocab.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(tok + "\n" for tok, *_ in TABLE))
    with open(os.path.join(folder, "labels.json"), "w", encoding="utf-8") as f:
        json.dump(LABELS, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
