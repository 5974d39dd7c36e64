"""A stand-in translation pack (run by Debian's /usr/bin/python3 with python3-onnx).

usage: make_translator_standin.py OUT_FOLDER TOKENIZER_JSON [VARIANT]

Writes the six files of a translation pack under their real names, the weights
as external data beside each model:
- encoder: last_hidden_state [1, n, 4] = a 64 x 4 embedding gathered at input_ids mod 64;
- decoder: logits [1, t, 64] = table[input_ids mod 64] at every position (plus
  0 x the sum of encoder_hidden_states, so the hidden states must arrive), the
  table leading 2 -> 10 -> 11 -> 12 -> 2, so a prompt translates to [10, 11, 12];
- both word lists are copies of TOKENIZER_JSON.
Variants: "chain" (above), "endless" (12 leads back to 10, so 2 never comes),
"nan" (each row's winner is a NaN among ordinary values and a negative NaN),
"flat" (logits of two dimensions, [t, 64]). It proves the plumbing, not translation.
"""
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

VOCAB = 64


def save(model, folder, name, data):
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save_model(model, os.path.join(folder, name), save_as_external_data=True, all_tensors_to_one_file=True,
                    location=data, size_threshold=0)


def encoder(folder):
    embedding = (np.arange(VOCAB * 4, dtype=np.float32).reshape(VOCAB, 4) / 100.0)
    nodes = [
        helper.make_node("Mod", ["input_ids", "vocab"], ["wrapped"]),
        helper.make_node("Gather", ["embedding", "wrapped"], ["last_hidden_state"], axis=0),
    ]
    graph = helper.make_graph(
        nodes, "encoder_standin",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
         helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", 4])],
        [numpy_helper.from_array(embedding, "embedding"), numpy_helper.from_array(np.array(VOCAB, np.int64), "vocab")])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), folder, "encoder_model.onnx",
         "encoder_model.onnx.data")


def decoder(folder, variant):
    chain = {2: 10, 10: 11, 11: 12, 12: 10 if variant == "endless" else 2}
    table = np.zeros((VOCAB, VOCAB), np.float32)
    for row in range(VOCAB):
        nxt = chain.get(row, 2)
        if variant == "nan":
            table[row, :] = 1e30
            table[row, (nxt + 1) % VOCAB] = -np.nan  # ranks below everything
            table[row, nxt] = np.nan
        else:
            table[row, nxt] = 1.0
    nodes = [
        helper.make_node("Mod", ["input_ids", "vocab"], ["wrapped"]),
        helper.make_node("Gather", ["table", "wrapped"], ["rows"], axis=0),
        helper.make_node("ReduceSum", ["encoder_hidden_states"], ["hidden_sum"], keepdims=0),
        helper.make_node("Mul", ["hidden_sum", "zero"], ["nothing"]),
        helper.make_node("Add", ["rows", "nothing"], ["scores"]),
    ]
    out_shape = [1, "t", VOCAB]
    if variant == "flat":
        # A shape must stay inside the graph file: shape inference can't read external data.
        nodes.append(helper.make_node("Constant", [], ["flat_shape"],
                                      value=helper.make_tensor("s", TensorProto.INT64, [2], [-1, VOCAB])))
        nodes.append(helper.make_node("Reshape", ["scores", "flat_shape"], ["logits"]))
        out_shape = ["t", VOCAB]
    else:
        nodes.append(helper.make_node("Identity", ["scores"], ["logits"]))
    graph = helper.make_graph(
        nodes, "decoder_standin",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "t"]),
         helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "n", 4]),
         helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "n"])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, out_shape)],
        [numpy_helper.from_array(table, "table"), numpy_helper.from_array(np.array(VOCAB, np.int64), "vocab"),
         numpy_helper.from_array(np.array(0, np.float32), "zero")])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), folder, "decoder_model.onnx",
         "decoder_shared.onnx.data")


def main(folder, tokenizer, variant="chain"):
    os.makedirs(folder, exist_ok=True)
    encoder(folder)
    decoder(folder, variant)
    for name in ("tokenizer_src.json", "tokenizer_tgt.json"):
        shutil.copyfile(tokenizer, os.path.join(folder, name))


if __name__ == "__main__":
    main(*sys.argv[1:])
