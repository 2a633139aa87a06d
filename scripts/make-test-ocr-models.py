#!/usr/bin/python3
"""Writes tiny OCR model pairs whose answers follow from the pixels in a simple way.

    make-test-ocr-models.py FOLDER

Each sub-folder holds ch_PP-OCRv4_det_infer.onnx and rec_logits.onnx:

  ok/        detection and recognition as described below, character list "甲 乙 ab 7"
  nochars/   the same recognition model without the "character" metadata
  badshape/  a recognition model whose scores come out flattened to two dimensions

Detection reads only the blue plane: the text probability of a pixel is 1 - blue / 255, so a
pixel with blue 0 is sure text and blue 255 sure background.

Recognition reads only the red plane. It averages each block of 48 rows by 8 columns into one
time step (T = width / 8) and scores class c by -50 * (v - MU[c])^2 (up to a term common to all
classes), v being the block's mean input value (-1 for red 0, +1 for red 255). The classes and
the red level that hits each centre:

  class 0 blank    MU  0.0   red 128 (also the tensor's zero filler)
  class 1 "甲"     MU -0.8   red 25
  class 2 "乙"     MU -0.4   red 76
  class 3 "ab"     MU  0.4   red 179
  class 4 "7"      MU  0.8   red 230
  class 5 " "      MU  1.1   red 255
  class 6 (none)   MU -1.1   red 0     beyond the character list

Using different planes for the two models makes a mix-up of the channel order visible.

Run it with Debian's interpreter (python3-onnx, python3-numpy), not a private one.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

CHARACTERS = "甲\n乙\nab\n7\n"
MU = [0.0, -0.8, -0.4, 0.4, 0.8, 1.1, -1.1]
SHARPNESS = 50.0


def finish(nodes, name, inputs, outputs, initializers, metadata=None):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="varlo-test")
    model.ir_version = 8
    if metadata:
        helper.set_model_props(model, metadata)
    onnx.checker.check_model(model)
    return model


def plane(source, index, out):
    """Nodes that take plane `index` of an [N, 3, H, W] tensor, keeping the axis."""
    return helper.make_node("Slice", [source, f"start{index}", f"end{index}", "axis1"], [out])


def plane_constants(index):
    return [numpy_helper.from_array(np.array([index], dtype=np.int64), f"start{index}"),
            numpy_helper.from_array(np.array([index + 1], dtype=np.int64), f"end{index}"),
            numpy_helper.from_array(np.array([1], dtype=np.int64), "axis1")]


def detection():
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, "h", "w"])
    y = helper.make_tensor_value_info("sigmoid_0.tmp_0", TensorProto.FLOAT, [1, 1, "h", "w"])
    # The input is (blue / 255 - 0.485) / 0.229, so 1 - blue / 255 = 0.515 - 0.229 * input.
    nodes = [plane("x", 0, "blue"),
             helper.make_node("Mul", ["blue", "scale"], ["scaled"]),
             helper.make_node("Add", ["scaled", "offset"], ["sigmoid_0.tmp_0"])]
    inits = plane_constants(0) + [
        numpy_helper.from_array(np.array(-0.229, dtype=np.float32), "scale"),
        numpy_helper.from_array(np.array(0.515, dtype=np.float32), "offset")]
    return finish(nodes, "test_det", [x], [y], inits)


def recognition(with_characters=True, flat=False):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    out_shape = ["n", "tc"] if flat else ["n", "t", len(MU)]
    y = helper.make_tensor_value_info("softmax_11.tmp_0", TensorProto.FLOAT, out_shape)
    mu = np.array(MU, dtype=np.float32)
    weights = (2 * SHARPNESS * mu).reshape(1, -1).astype(np.float32)
    bias = (-SHARPNESS * mu * mu).astype(np.float32)
    last = "flat_scores" if flat else "softmax_11.tmp_0"
    nodes = [plane("x", 2, "red"),
             helper.make_node("AveragePool", ["red"], ["steps"], kernel_shape=[48, 8],
                              strides=[48, 8]),
             helper.make_node("Reshape", ["steps", "step_shape"], ["v"]),
             helper.make_node("MatMul", ["v", "weights"], ["scores"]),
             helper.make_node("Add", ["scores", "bias"], [last])]
    inits = plane_constants(2) + [
        numpy_helper.from_array(np.array([0, -1, 1], dtype=np.int64), "step_shape"),
        numpy_helper.from_array(weights, "weights"),
        numpy_helper.from_array(bias, "bias")]
    if flat:
        nodes.append(helper.make_node("Reshape", [last, "flat_shape"], ["softmax_11.tmp_0"]))
        inits.append(numpy_helper.from_array(np.array([0, -1], dtype=np.int64), "flat_shape"))
    metadata = {"character": CHARACTERS} if with_characters else None
    return finish(nodes, "test_rec", [x], [y], inits, metadata)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-test-ocr-models.py FOLDER")
    root = sys.argv[1]
    pairs = {
        "ok": recognition(),
        "nochars": recognition(with_characters=False),
        "badshape": recognition(flat=True),
    }
    det = detection()
    for name, rec in pairs.items():
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        onnx.save(det, os.path.join(folder, "ch_PP-OCRv4_det_infer.onnx"))
        onnx.save(rec, os.path.join(folder, "rec_logits.onnx"))


if __name__ == "__main__":
    main()
