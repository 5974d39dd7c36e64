#pragma once
// How both shells answer the page: the embedded UI on the application's own
// origin, and local files inside the asset scope under "/asset/".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/http_answer.hpp"
#include "assets/web_asset_table.hpp"

namespace kavra::assets {

// The table the running program serves (built once from the embedded assets).
const WebAssetTable& app_assets();

// `target` is the request's path with any query and fragment. With
// `accepts_brotli` the stored stream is sent as it is ("Content-Encoding: br"),
// else it is decoded first.
HttpAnswer serve_app_asset(const WebAssetTable& table, std::string_view target, std::string_view request_origin,
                           bool accepts_brotli = false);

// Whether an Accept-Encoding header value lets the answer be brotli.
bool accepts_brotli(std::string_view accept_encoding);

// `encoded_path` is what follows "/asset/": the file's absolute path,
// percent-encoded. `range` is the Range header when present. File bytes come
// back as `pieces` for the shell to stream: a range of any length, up to the
// whole file, costs the shell one buffer, never the range's size.
HttpAnswer serve_local_file(std::string_view encoded_path, const std::optional<std::string>& range,
                            std::string_view request_origin);

// Percent-decoding; invalid sequences are kept as they are.
std::string percent_decode(std::string_view text);

// The most pieces a Range header may ask for once overlapping ones are merged;
// no player needs more, and each piece costs a part header.
inline constexpr size_t kMaxRanges = 16;

}  // namespace kavra::assets
