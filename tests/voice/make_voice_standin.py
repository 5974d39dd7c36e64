"""A stand-in for the voice model (run by Debian's /usr/bin/python3 with python3-onnx).

usage: make_voice_standin.py OUT

Inputs by name: input_ids int64 [1, n], style float [1, 256], speed float [1].
Output "waveform" float [n * 240]: every sample is style[0] * speed, so the
chunk sizes (n ids give n * 240 samples), the chosen style row and the speed
all show in the samples. It proves the plumbing, not the voice.
"""
import sys

import onnx
from onnx import TensorProto, helper


def main(out):
    nodes = [
        helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
        helper.make_node("Constant", [], ["one_idx"], value=helper.make_tensor("i", TensorProto.INT64, [1], [1])),
        helper.make_node("Gather", ["ids_shape", "one_idx"], ["n"], axis=0),
        helper.make_node("Constant", [], ["per_id"], value=helper.make_tensor("p", TensorProto.INT64, [1], [240])),
        helper.make_node("Mul", ["n", "per_id"], ["length"]),
        helper.make_node("Constant", [], ["zero_idx"], value=helper.make_tensor("z", TensorProto.INT64, [1], [0])),
        helper.make_node("Constant", [], ["flat"], value=helper.make_tensor("f", TensorProto.INT64, [1], [-1])),
        helper.make_node("Reshape", ["style", "flat"], ["style_flat"]),
        helper.make_node("Gather", ["style_flat", "zero_idx"], ["first"], axis=0),
        helper.make_node("Mul", ["first", "speed"], ["level"]),
        helper.make_node("Expand", ["level", "length"], ["waveform"]),
    ]
    inputs = [
        helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
        helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, 256]),
        helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1]),
    ]
    outputs = [helper.make_tensor_value_info("waveform", TensorProto.FLOAT, ["samples"])]
    graph = helper.make_graph(nodes, "voice_standin", inputs, outputs)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, out)


if __name__ == "__main__":
    main(sys.argv[1])
