"""A stand-in writer pack (run by Debian's /usr/bin/python3 with python3-onnx).

usage: make_writer_standin.py OUT_FOLDER [VARIANT]

Writes model_int8.onnx and tokenizer.json into OUT_FOLDER. The word list is a
byte-level one written by hand: <|endoftext|> 0, <|im_start|> 1, <|im_end|> 2,
then one token per byte (id 3 + byte), no merges, so V = 259 and every byte of
an answer is one generated token.

The model has the writer's interface: input_ids, attention_mask, position_ids
and 32 layers of past key and value inputs [1, 5, past, 64]; logits [1, n, V]
and each present = Concat(past, new) along the sequence axis. The new entries
carry, per position, a tag naming their layer and key or value (channel 0),
the prompt length (1), the token (2) and the script chosen (3), so the model
reads back what it was given:

- the script is chosen on the first step from the prompt's 20th token from
  the end, the request's 7th character from its end: " " for the title,
  "t" for the description, "s" for the hashtags (anything else ends at once);
- step k = past + n - prompt length picks the script's row of scores;
- a past whose tags, lengths, positions or attention mask don't line up with
  a cache passed back in layer order, key before value, makes the row "end
  the answer" (token 0), and so do the positions before the last one.

It proves the loop, the cache, stopping, the caps and the token rules, not
the writing. VARIANT: "caps" (default: every script runs past its cap, with a
tie and penalty steps), "stops" (answers that end with token 2 or 0),
"missing-cache" (caps, without the output present.17.value), "no-logits"
(caps, its scores named "scores").
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

LAYERS, HEADS, DIM = 32, 5, 64
V = 259
OTHER = -30.0  # every token a step doesn't name


def tok(text):
    return [3 + b for b in text.encode()]


def byte_chars():
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    chars, extra = {}, 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + extra)
            extra += 1
    return chars


def tokenizer_json():
    chars = byte_chars()
    vocab = {"<|endoftext|>": 0, "<|im_start|>": 1, "<|im_end|>": 2}
    for b in range(256):
        vocab[chars[b]] = 3 + b
    added = [{"id": i, "content": c, "single_word": False, "lstrip": False, "rstrip": False, "normalized": False,
              "special": True} for i, c in enumerate(["<|endoftext|>", "<|im_start|>", "<|im_end|>"])]
    byte_level = {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True}
    return {"version": "1.0", "truncation": None, "padding": None, "added_tokens": added, "normalizer": None,
            "pre_tokenizer": byte_level, "post_processor": None, "decoder": byte_level,
            "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
                      "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False,
                      "ignore_merges": False, "vocab": vocab, "merges": []}}


def say(text):
    """Steps that each clearly choose the next byte of the text."""
    return [{t: 10.0} for t in tok(text)]


def scripts(variant):
    """Rows of scores per step for the title, description and hashtag answers."""
    if variant == "stops":
        title = [{2: 10.0}]
        description = say("Here is a description: It was fun.") + [{0: 10.0}]
        hashtags = say("#Travel #travel #Food_Blog, #x!") + [{2: 10.0}]
        return [title, description, hashtags]
    T, B, D, n, O, y, dot = (tok(c)[0] for c in ("T", "B", "D", "n", "O", "y", "."))
    # 24 tokens: "Title: “Sunny Day Out." (the curly quote is three bytes), then more on the same line.
    title = (say("Title: “Sunny ")
             + [{B: 5.0, D: 5.0}]                # a tie: the higher id, D, wins
             + say("ay ")
             + [{n: 6.0, O: 5.5}]                # n was written in Sunny: 6 / 1.2 = 5 < 5.5
             + say("ut")
             + [{y: -1.0, dot: -1.1}]            # y was written: -1 × 1.2 = -1.2 < -1.1
             + say("” And More Words Here"))
    W = tok("W")[0]
    # Starts with T, already written in the title but not in this answer: T wins.
    description = ([{T: 1.0, W: 0.9}]
                   + say("oday we walked up the hill to the lake, then swam and ate lunch by the water all day."))
    hashtags = say("#Travel #travel #Food_Blog, #x! #Lake #Hike #Sun #Swim #Boat")
    return [title, description, hashtags]


def score_table(variant):
    rows = scripts(variant)
    K = max(len(r) for r in rows) + 1
    table = np.full((4, K, V), OTHER, dtype=np.float32)
    for s, steps in enumerate(rows):
        for k in range(K):
            # After its last step a script ends the answer.
            named = steps[k] if k < len(steps) else {0: 10.0}
            for t, score in named.items():
                table[s, k, t] = score
    table[3, :, 0] = 10.0  # an unknown request ends at once
    return table.reshape(4 * K, V), K


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name + "_v"))


def topo_sorted(nodes, ready):
    """The nodes in an order where each comes after what it reads."""
    known, left, done = set(ready), list(nodes), []
    while left:
        for node in left:
            if all(i in known for i in node.input if i):
                done.append(node)
                known.update(node.output)
                left.remove(node)
                break
        else:
            raise ValueError("a node reads a value nothing makes: " + str([n.name or n.output[0] for n in left]))
    return done


def main(out, variant):
    table, K = score_table(variant)
    chooser = np.full(V, 3, dtype=np.int64)
    for script, ch in enumerate((" ", "t", "s")):
        chooser[tok(ch)[0]] = script
    stop_row = np.full((1, 1, V), OTHER, dtype=np.float32)
    stop_row[0, 0, 0] = 10.0

    nodes = [
        const("i0", np.array([0], dtype=np.int64)), const("i1", np.array([1], dtype=np.int64)),
        const("i2", np.array([2], dtype=np.int64)), const("i3", np.array([3], dtype=np.int64)),
        const("i4", np.array([4], dtype=np.int64)), const("i20", np.array([20], dtype=np.int64)),
        const("flat", np.array([-1], dtype=np.int64)), const("f0", np.array([0.0], dtype=np.float32)),
        const("f1", np.array([1.0], dtype=np.float32)), const("K", np.array([K], dtype=np.int64)),
        const("Km1", np.array([K - 1], dtype=np.int64)), const("table", table), const("chooser", chooser),
        const("stop_row", stop_row), const("s0", np.array(0, dtype=np.int64)), const("s1", np.array(1, dtype=np.int64)),
        # n new tokens, L past ones.
        helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
        helper.make_node("Gather", ["ids_shape", "i1"], ["n"], axis=0),
        helper.make_node("Shape", ["past_key_values.0.key"], ["past_shape"]),
        helper.make_node("Gather", ["past_shape", "i2"], ["L"], axis=0),
        helper.make_node("Cast", ["n"], ["n_f"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["L"], ["L_f"], to=TensorProto.FLOAT),
        helper.make_node("Add", ["L", "n"], ["total"]),
        # Channels of the first past position of layer 0's key, or this step's values when there is none.
        helper.make_node("Slice", ["past_key_values.0.key", "i0", "i1", "i1"], ["head0"]),
        helper.make_node("Slice", ["head0", "i1", "i2", "i3"], ["ch1"]),
        helper.make_node("Reshape", ["ch1", "flat"], ["ch1_flat"]),
        helper.make_node("Concat", ["ch1_flat", "n_f"], ["p_list"], axis=0),
        helper.make_node("Gather", ["p_list", "i0"], ["P_f"], axis=0),
        helper.make_node("Cast", ["P_f"], ["P"], to=TensorProto.INT64),
        # The request's character 20 tokens before the end of the first step's prompt.
        helper.make_node("Sub", ["n", "i20"], ["at_raw"]),
        helper.make_node("Max", ["at_raw", "i0"], ["at"]),
        helper.make_node("Reshape", ["input_ids", "flat"], ["ids_flat"]),
        helper.make_node("Gather", ["ids_flat", "at"], ["marker"], axis=0),
        helper.make_node("Gather", ["chooser", "marker"], ["sel_now"], axis=0),
        helper.make_node("Cast", ["sel_now"], ["sel_now_f"], to=TensorProto.FLOAT),
        helper.make_node("Slice", ["head0", "i3", "i4", "i3"], ["ch3"]),
        helper.make_node("Reshape", ["ch3", "flat"], ["ch3_flat"]),
        helper.make_node("Concat", ["ch3_flat", "sel_now_f"], ["s_list"], axis=0),
        helper.make_node("Gather", ["s_list", "i0"], ["sel_f"], axis=0),
        helper.make_node("Cast", ["sel_f"], ["sel"], to=TensorProto.INT64),
        # Step k = L + n - P, held to the table.
        helper.make_node("Sub", ["total", "P"], ["k_raw"]),
        helper.make_node("Min", ["k_raw", "Km1"], ["k_hi"]),
        helper.make_node("Max", ["k_hi", "i0"], ["k"]),
        helper.make_node("Mul", ["sel", "K"], ["sel_base"]),
        helper.make_node("Add", ["sel_base", "k"], ["row_at"]),
        helper.make_node("Gather", ["table", "row_at"], ["row"], axis=0),  # [1, V]
        # Checks: positions L … L + n − 1, a mask of L + n ones.
        helper.make_node("Range", ["s0", "n_scalar", "s1"], ["steps"]),
        helper.make_node("Squeeze", ["n", "i0"], ["n_scalar"]),
        helper.make_node("Add", ["steps", "L"], ["want_pos"]),
        helper.make_node("Reshape", ["position_ids", "flat"], ["pos_flat"]),
        helper.make_node("Sub", ["pos_flat", "want_pos"], ["pos_diff"]),
        helper.make_node("Abs", ["pos_diff"], ["pos_abs"]),
        helper.make_node("ReduceSum", ["pos_abs"], ["pos_bad"], keepdims=1),
        helper.make_node("Shape", ["attention_mask"], ["mask_shape"]),
        helper.make_node("Gather", ["mask_shape", "i1"], ["mask_len"], axis=0),
        helper.make_node("Sub", ["mask_len", "total"], ["mask_diff"]),
        helper.make_node("Abs", ["mask_diff"], ["mask_len_bad"]),
        helper.make_node("Sub", ["attention_mask", "i1"], ["mask_off"]),
        helper.make_node("Abs", ["mask_off"], ["mask_off_abs"]),
        helper.make_node("Reshape", ["mask_off_abs", "flat"], ["mask_off_flat"]),
        helper.make_node("Concat", ["mask_off_flat", "i0"], ["mask_off_list"], axis=0),
        helper.make_node("ReduceSum", ["mask_off_list"], ["mask_val_bad"], keepdims=1),
        helper.make_node("Add", ["pos_bad", "mask_len_bad"], ["bad_a"]),
        helper.make_node("Add", ["bad_a", "mask_val_bad"], ["bad_int"]),
        helper.make_node("Cast", ["bad_int"], ["bad_0"], to=TensorProto.FLOAT),
        # This step's entries [1, 1, n, 64]: P, token, script in channels 1 to 3, the tag added per cache.
        helper.make_node("Cast", ["ids_flat"], ["ids_f"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["ids_f", "col_shape"], ["ids_col"]),
        helper.make_node("Concat", ["i1", "i1", "n", "i1"], ["col_shape"], axis=0),
        helper.make_node("Mul", ["ids_col", "f0"], ["zero_col"]),
        helper.make_node("Add", ["zero_col", "P_f"], ["p_col"]),
        helper.make_node("Add", ["zero_col", "sel_f"], ["sel_col"]),
        helper.make_node("Concat", ["i1", "i1", "n", "sixty"], ["rest_shape"], axis=0),
        const("sixty", np.array([DIM - 4], dtype=np.int64)),
        helper.make_node("ConstantOfShape", ["rest_shape"], ["rest"],
                         value=helper.make_tensor("zero", TensorProto.FLOAT, [1], [0.0])),
        helper.make_node("Concat", ["zero_col", "p_col", "ids_col", "sel_col", "rest"], ["common"], axis=3),
        helper.make_node("Concat", ["i1", "heads", "n", "dim"], ["new_shape"], axis=0),
        const("heads", np.array([HEADS], dtype=np.int64)), const("dim", np.array([DIM], dtype=np.int64)),
    ]
    bad_terms = ["bad_0"]
    inputs = [
        helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
        helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "total"]),
        helper.make_tensor_value_info("position_ids", TensorProto.INT64, [1, "n"]),
    ]
    outputs = []
    presents = []
    for layer in range(LAYERS):
        for which, part in enumerate(("key", "value")):
            name = f"past_key_values.{layer}.{part}"
            tag = 1000.0 + 2 * layer + which
            inputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, HEADS, "past", DIM]))
            tag_vec = np.zeros((1, 1, 1, DIM), dtype=np.float32)
            tag_vec[0, 0, 0, 0] = tag
            p = f"c{layer}_{which}"
            nodes += [
                const(p + "_tag", tag_vec),
                const(p + "_tagv", np.array([tag], dtype=np.float32)),
                helper.make_node("Add", ["common", p + "_tag"], [p + "_new1"]),
                helper.make_node("Expand", [p + "_new1", "new_shape"], [p + "_new"]),
                helper.make_node("Concat", [name, p + "_new"], [f"present.{layer}.{part}"], axis=2),
                # Its tags and its length.
                helper.make_node("Slice", [name, "i0", "i1", "i3"], [p + "_ch0"]),
                helper.make_node("Sub", [p + "_ch0", p + "_tagv"], [p + "_off"]),
                helper.make_node("Abs", [p + "_off"], [p + "_abs"]),
                helper.make_node("Reshape", [p + "_abs", "flat"], [p + "_flat"]),
                helper.make_node("Concat", [p + "_flat", "f0"], [p + "_list"], axis=0),
                helper.make_node("ReduceSum", [p + "_list"], [p + "_tag_bad"], keepdims=1),
                helper.make_node("Shape", [name], [p + "_shape"]),
                helper.make_node("Gather", [p + "_shape", "i2"], [p + "_len"], axis=0),
                helper.make_node("Sub", [p + "_len", "L"], [p + "_len_diff"]),
                helper.make_node("Abs", [p + "_len_diff"], [p + "_len_abs"]),
                helper.make_node("Cast", [p + "_len_abs"], [p + "_len_bad"], to=TensorProto.FLOAT),
            ]
            bad_terms += [p + "_tag_bad", p + "_len_bad"]
            presents.append(f"present.{layer}.{part}")
    nodes.append(helper.make_node("Sum", bad_terms, ["bad_sum"]))
    nodes += [
        helper.make_node("Min", ["bad_sum", "f1"], ["bad"]),
        helper.make_node("Sub", ["f1", "bad"], ["good"]),
        helper.make_node("Mul", ["row", "good"], ["row_good"]),
        helper.make_node("Reshape", ["stop_row", "flat"], ["stop_flat"]),
        helper.make_node("Mul", ["stop_flat", "bad"], ["row_bad"]),
        helper.make_node("Add", ["row_good", "row_bad"], ["last_flat"]),
        helper.make_node("Reshape", ["last_flat", "last_shape"], ["last"]),
        const("last_shape", np.array([1, 1, V], dtype=np.int64)),
        # Every position before the last says "end", so reading the wrong one shows.
        helper.make_node("Sub", ["n", "i1"], ["n_before"]),
        helper.make_node("Concat", ["i1", "n_before", "i1"], ["tile_by"], axis=0),
        helper.make_node("Tile", ["stop_row", "tile_by"], ["before"]),
        helper.make_node("Concat", ["before", "last"], ["all_scores"], axis=1),
    ]
    scores_name = "scores" if variant == "no-logits" else "logits"
    nodes.append(helper.make_node("Identity", ["all_scores"], [scores_name]))
    outputs.append(helper.make_tensor_value_info(scores_name, TensorProto.FLOAT, [1, "n", V]))
    for name in presents:
        if variant == "missing-cache" and name == "present.17.value":
            continue
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, HEADS, "total", DIM]))

    graph = helper.make_graph(topo_sorted(nodes, [i.name for i in inputs]), "writer_standin", inputs, outputs)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    os.makedirs(out, exist_ok=True)
    onnx.save(model, os.path.join(out, "model_int8.onnx"))
    with open(os.path.join(out, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer_json(), f, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "caps")
