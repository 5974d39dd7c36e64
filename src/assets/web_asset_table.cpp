/*
 * Looks up embedded files by key and converts between raw bytes and brotli streams; the table
 * holds the streams compressed, and nothing is decoded until `get` or a caller asks for it.
 */
#include "assets/web_asset_table.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace kavra::assets {

WebAssetTable::WebAssetTable(const std::vector<EmbeddedAsset>& assets) {
  // Stores views of the key and data, not copies, so the memory they point to must outlive the
  // table. A repeated key keeps the last data.
  for (auto& a : assets) map_[a.key] = std::string_view(reinterpret_cast<const char*>(a.data), a.size);
}

std::optional<std::string_view> WebAssetTable::compressed(std::string_view key) const {
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> WebAssetTable::get(std::string_view key) const {
  auto packed = compressed(key);
  if (!packed) return std::nullopt;
  return brotli_decompress(*packed);
}

std::string brotli_compress(std::string_view raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view packed, size_t limit) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = packed.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(packed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buf[65536];
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() < limit) {
    size_t available_out = sizeof buf;
    uint8_t* next_out = buf;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // The limit is tested before the result: with a limit of 64, decoding may stop in mid-stream,
  // and that isn't damage. The loop adds up to 65536 bytes at a time, hence the cut. A stream that
  // ends too early without reaching the limit gives none.
  if (out.size() >= limit) return out.substr(0, limit);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace kavra::assets
