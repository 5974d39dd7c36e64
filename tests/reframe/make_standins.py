"""Stand-in models for the speaker analysis tests (run by Debian's /usr/bin/python3 with python3-onnx).

usage: make_standins.py KIND OUT [SEED]
  finder-flex    face finder with a free input size: stride 32 scores are the mean
                 brightness of each 32x32 cell (0..1), boxes and landmarks 0; strides
                 8 and 16 find nothing
  finder-narrow  face finder with a fixed 16x16 input
  matcher        face matcher: data [1,3,112,112] -> AveragePool 14 -> Flatten ->
                 MatMul by a seeded 192x128 matrix -> fc1 [1,128]
  voice-broken   a voice finder whose outputs are not named output/stateN
"""
import random
import sys

import onnx
from onnx import TensorProto, helper


def const(name, values, dims):
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(name + "_v", TensorProto.FLOAT, dims, values))


def finder_flex():
    nodes = [
        helper.make_node("ReduceMean", ["input"], ["grey"], axes=[1], keepdims=1),
        const("scale", [1.0 / 255.0], []),
        helper.make_node("Mul", ["grey", "scale"], ["unit"]),
        helper.make_node("AveragePool", ["unit"], ["cells"], kernel_shape=[32, 32], strides=[32, 32]),
    ]
    shape = helper.make_tensor("flat", TensorProto.INT64, [1], [-1])
    nodes.append(helper.make_node("Constant", [], ["flat_shape"], value=shape))
    nodes.append(helper.make_node("Reshape", ["cells", "flat_shape"], ["cls_32"]))
    nodes.append(helper.make_node("Identity", ["cls_32"], ["obj_32"]))
    zero = helper.make_tensor("z", TensorProto.FLOAT, [], [0.0])
    nodes.append(helper.make_node("Constant", [], ["zero"], value=zero))
    nodes.append(helper.make_node("Mul", ["cls_32", "zero"], ["zeros"]))
    for name, reps in (("bbox_32", 4), ("kps_32", 10)):
        r = helper.make_tensor(name + "_r", TensorProto.INT64, [1], [reps])
        nodes.append(helper.make_node("Constant", [], [name + "_reps"], value=r))
        nodes.append(helper.make_node("Tile", ["zeros", name + "_reps"], [name]))
    outputs = []
    for stride in (8, 16):
        for prefix in ("cls", "obj", "bbox", "kps"):
            name = "%s_%d" % (prefix, stride)
            nodes.append(const(name, [], [0]))
            outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [0]))
    for prefix in ("cls", "obj", "bbox", "kps"):
        outputs.append(helper.make_tensor_value_info(prefix + "_32", TensorProto.FLOAT, ["n"]))
    inp = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "H", "W"])
    return helper.make_graph(nodes, "finder", [inp], outputs)


def finder_narrow():
    inp = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 16, 16])
    out = helper.make_tensor_value_info("cls_8", TensorProto.FLOAT, [1, 3, 16, 16])
    return helper.make_graph([helper.make_node("Identity", ["input"], ["cls_8"])], "narrow", [inp], [out])


def matcher(seed):
    rng = random.Random(seed)
    weights = [rng.uniform(-1.0, 1.0) for _ in range(192 * 128)]
    nodes = [
        helper.make_node("AveragePool", ["data"], ["pooled"], kernel_shape=[14, 14], strides=[14, 14]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        const("w", weights, [192, 128]),
        helper.make_node("MatMul", ["flat", "w"], ["fc1"]),
    ]
    inp = helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, 112, 112])
    out = helper.make_tensor_value_info("fc1", TensorProto.FLOAT, [1, 128])
    return helper.make_graph(nodes, "matcher", [inp], [out])


def voice_broken():
    ins = [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 576]),
           helper.make_tensor_value_info("state", TensorProto.FLOAT, [2, 1, 128]),
           helper.make_tensor_value_info("sr", TensorProto.INT64, [])]
    outs = [helper.make_tensor_value_info("probability", TensorProto.FLOAT, [1, 576]),
            helper.make_tensor_value_info("next", TensorProto.FLOAT, [2, 1, 128])]
    nodes = [helper.make_node("Identity", ["input"], ["probability"]), helper.make_node("Identity", ["state"], ["next"])]
    return helper.make_graph(nodes, "voice", ins, outs)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    graph = {"finder-flex": finder_flex, "finder-narrow": finder_narrow, "voice-broken": voice_broken,
             "matcher": lambda: matcher(seed)}[kind]()
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, out)


if __name__ == "__main__":
    main()
