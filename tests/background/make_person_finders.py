"""Stand-in person finders for the background tests (Debian's /usr/bin/python3 with python3-onnx).

usage: make_person_finders.py KIND OUT
  nhwc     input [1,256,256,3], output Sigmoid(20*(R-0.5)) [1,256,256]: red is the person
  nchw     the same with input [1,3,256,256]
  dynamic  NCHW with a free height and width
  short    NCHW whose output holds only 100 values
"""
import sys

import onnx
from onnx import TensorProto, helper


def scalar(name, value):
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(name + "_v", TensorProto.FLOAT, [], [value]))


def red_is_person(axis):
    return [
        helper.make_node("Constant", [], ["red_index"], value=helper.make_tensor("ri", TensorProto.INT64, [], [0])),
        helper.make_node("Gather", ["input", "red_index"], ["red"], axis=axis),
        scalar("half", 0.5),
        scalar("gain", 20.0),
        helper.make_node("Sub", ["red", "half"], ["centred"]),
        helper.make_node("Mul", ["centred", "gain"], ["steep"]),
        helper.make_node("Sigmoid", ["steep"], ["mask"]),
    ]


def build(kind):
    if kind == "nhwc":
        inp = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 256, 256, 3])
        nodes = red_is_person(3)
        shape = [1, 256, 256]
    elif kind in ("nchw", "dynamic"):
        dims = [1, 3, 256, 256] if kind == "nchw" else [1, 3, "H", "W"]
        inp = helper.make_tensor_value_info("input", TensorProto.FLOAT, dims)
        nodes = red_is_person(1)
        shape = dims[:1] + dims[2:]
    elif kind == "short":
        inp = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 256, 256])
        nodes = [
            helper.make_node("ReduceMean", ["input"], ["level"], keepdims=0),
            helper.make_node("Constant", [], ["few"], value=helper.make_tensor("f", TensorProto.FLOAT, [100], [0.5] * 100)),
            helper.make_node("Add", ["few", "level"], ["mask"]),
        ]
        shape = [100]
    else:
        raise SystemExit("unknown kind " + kind)
    out = helper.make_tensor_value_info("mask", TensorProto.FLOAT, shape)
    graph = helper.make_graph(nodes, "person_finder", [inp], [out])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


if __name__ == "__main__":
    onnx.save(build(sys.argv[1]), sys.argv[2])
