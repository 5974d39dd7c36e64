#!/usr/bin/python3
"""Writes a tiny whisper model with random weights in the legacy ggml format.

It proves that loading, runs, segments, timestamps, progress and cancelling
work; it knows no speech. Usage: make_tiny_whisper.py OUT_FILE [SEED] [SCRIPT] [SIZE]
With SCRIPT "devanagari" every word token is written in Devanagari letters.
With SIZE the file is exactly that many bytes long (so it can stand in for a
catalogue model of that size): the padding is the text of the last language
token, which the decoder never writes out (languages are chosen by number).
"""
import io
import struct
import sys

import numpy as np

N_VOCAB = 51865          # multilingual: the loader adds the language and special tokens
FILE_TOKENS = 50257
STATE, HEADS, LAYERS = 64, 2, 1
AUDIO_CTX, TEXT_CTX, MELS = 1500, 64, 80
LAST_LANGUAGE_TOKEN = FILE_TOKENS + 1 + 99  # after the end and start tokens: 99 languages


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) > 2 else 7)
    devanagari = len(sys.argv) > 3 and sys.argv[3] == "devanagari"
    size = int(sys.argv[4]) if len(sys.argv) > 4 else None
    f = io.BytesIO()
    if True:
        f.write(struct.pack("<I", 0x67676D6C))
        f.write(struct.pack("<11i", N_VOCAB, AUDIO_CTX, STATE, HEADS, LAYERS,
                            TEXT_CTX, STATE, HEADS, LAYERS, MELS, 1))
        f.write(struct.pack("<2i", MELS, 201))
        f.write(rng.random((MELS, 201), dtype=np.float32).astype("<f4").tobytes() * 1)
        tokens = FILE_TOKENS if size is None else N_VOCAB
        f.write(struct.pack("<i", tokens))
        for i in range(FILE_TOKENS):
            # Token 220 is the plain space the decoder looks up by text.
            word = b" " if i == 220 else ((" \u0915\u092e\u0932%d" if devanagari else " w%d") % i).encode()
            f.write(struct.pack("<I", len(word)) + word)
        # With a size, the special tokens are named here (the loader names
        # them only when the file has fewer), the padding in its place.
        pad_at = None
        for i in range(FILE_TOKENS, tokens):
            if i == LAST_LANGUAGE_TOKEN:
                pad_at = f.tell()
                continue
            word = ("[_special_%d]" % i).encode()
            f.write(struct.pack("<I", len(word)) + word)

        def tensor(name, shape, half):
            # shape in ggml order (fastest dimension first)
            data = rng.normal(0.0, 0.5, size=tuple(reversed(shape)))
            arr = data.astype("<f2" if half else "<f4")
            name_b = name.encode()
            f.write(struct.pack("<3i", len(shape), len(name_b), 1 if half else 0))
            f.write(struct.pack("<%di" % len(shape), *shape))
            f.write(name_b)
            f.write(arr.tobytes())

        def block(prefix, cross):
            tensor(prefix + "mlp_ln.weight", [STATE], False)
            tensor(prefix + "mlp_ln.bias", [STATE], False)
            tensor(prefix + "mlp.0.weight", [STATE, 4 * STATE], True)
            tensor(prefix + "mlp.0.bias", [4 * STATE], False)
            tensor(prefix + "mlp.2.weight", [4 * STATE, STATE], True)
            tensor(prefix + "mlp.2.bias", [STATE], False)
            kinds = ["attn"] + (["cross_attn"] if cross else [])
            for kind in kinds:
                tensor(prefix + kind + "_ln.weight", [STATE], False)
                tensor(prefix + kind + "_ln.bias", [STATE], False)
                tensor(prefix + kind + ".query.weight", [STATE, STATE], True)
                tensor(prefix + kind + ".query.bias", [STATE], False)
                tensor(prefix + kind + ".key.weight", [STATE, STATE], True)
                tensor(prefix + kind + ".value.weight", [STATE, STATE], True)
                tensor(prefix + kind + ".value.bias", [STATE], False)
                tensor(prefix + kind + ".out.weight", [STATE, STATE], True)
                tensor(prefix + kind + ".out.bias", [STATE], False)

        tensor("encoder.positional_embedding", [STATE, AUDIO_CTX], False)
        tensor("encoder.conv1.weight", [3, MELS, STATE], True)
        tensor("encoder.conv1.bias", [1, STATE], False)
        tensor("encoder.conv2.weight", [3, STATE, STATE], True)
        tensor("encoder.conv2.bias", [1, STATE], False)
        tensor("encoder.ln_post.weight", [STATE], False)
        tensor("encoder.ln_post.bias", [STATE], False)
        for i in range(LAYERS):
            block("encoder.blocks.%d." % i, False)
        tensor("decoder.positional_embedding", [STATE, TEXT_CTX], False)
        tensor("decoder.token_embedding.weight", [STATE, N_VOCAB], True)
        tensor("decoder.ln.weight", [STATE], False)
        tensor("decoder.ln.bias", [STATE], False)
        for i in range(LAYERS):
            block("decoder.blocks.%d." % i, True)

    data = f.getvalue()
    if size is not None:
        pad = size - len(data) - 4
        if pad < 0:
            sys.exit("the model needs %d bytes, more than %d" % (len(data) + 4, size))
        data = data[:pad_at] + struct.pack("<I", pad) + b"x" * pad + data[pad_at:]
    with open(out, "wb") as out_file:
        out_file.write(data)


if __name__ == "__main__":
    main()
