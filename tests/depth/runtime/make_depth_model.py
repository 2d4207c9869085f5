"""Writes a tiny depth-like ONNX model: input "image" [batch, 3, height, width], output "depth"
[batch, 1, height, width] (or [batch, height, width] with --rank3): the mean of the three channels,
made by a 1x1 convolution, so that every output value is known from the input.

usage: make_depth_model.py OUT.onnx [--float16] [--rank3] [--fixed S] [--output-size S]
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def main(argv):
    out = argv[1]
    float16 = "--float16" in argv
    rank3 = "--rank3" in argv
    fixed = int(argv[argv.index("--fixed") + 1]) if "--fixed" in argv else None
    resize_to = int(argv[argv.index("--output-size") + 1]) if "--output-size" in argv else None
    elem = TensorProto.FLOAT16 if float16 else TensorProto.FLOAT
    np_type = np.float16 if float16 else np.float32

    spatial = [fixed, fixed] if fixed else ["height", "width"]
    image = helper.make_tensor_value_info("image", elem, ["batch_size", 3] + spatial)
    nodes = []
    weights = numpy_helper.from_array(np.full((1, 3, 1, 1), 1.0 / 3.0, dtype=np_type), "weights")
    nodes.append(helper.make_node("Conv", ["image", "weights"], ["mean"]))
    last = "mean"
    initializers = [weights]
    if resize_to:
        sizes = numpy_helper.from_array(np.array([1, 1, resize_to, resize_to], dtype=np.int64), "sizes")
        initializers.append(sizes)
        nodes.append(helper.make_node("Resize", ["mean", "", "", "sizes"], ["resized"], mode="nearest"))
        last = "resized"
    if rank3:
        axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
        initializers.append(axes)
        nodes.append(helper.make_node("Squeeze", [last, "axes"], ["depth"]))
    else:
        nodes.append(helper.make_node("Identity", [last], ["depth"]))
    out_spatial = [resize_to, resize_to] if resize_to else spatial
    depth_shape = ["batch_size"] + ([] if rank3 else [1]) + out_spatial
    depth = helper.make_tensor_value_info("depth", elem, depth_shape)
    graph = helper.make_graph(nodes, "tiny-depth", [image], [depth], initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, out)


if __name__ == "__main__":
    main(sys.argv)
