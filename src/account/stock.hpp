#pragma once
// Stock media: one file from the stock provider's media servers, streamed into
// the user's stock folder under its cleaned name, and answered from disk when
// that name is already there.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/http.hpp"
#include "util/json.hpp"

namespace kavra::account {

inline constexpr const char* kNotFromPexels = "That file isn't from Pexels.";
inline constexpr const char* kUnknownStockKind = "Unknown stock kind.";
inline constexpr const char* kStockDownloadFailed =
    "We couldn't download this. Check your internet connection and try again.";

// The search parameters as a query: keys in byte order, nulls skipped, text
// as it is and any other value as compact JSON, all form-encoded. Empty when
// nothing is left (then the address gets no "?").
std::string stock_query(const Json& params);

// Asks the account service for stock "videos" or "photos" and answers its
// JSON unchanged; another kind is refused before any request.
std::expected<Json, std::string> search_stock(std::string_view api, std::string_view kind, const Json& params);

struct StockProgress {
  uint64_t done = 0;
  uint64_t total = 0;  // the answer's Content-Length, 0 when it sent none
};

// The address's and name's checks alone: the cleaned file name, or the
// sentence. No network, no disk.
std::expected<std::string, std::string> stock_file_name(const std::string& url, const std::string& file_name,
                                                        const std::vector<std::string>& hosts);

// Downloads `url` into `folder` as the cleaned `file_name` (or finds it there).
// One download per target at a time in this process: a second call for the
// same name waits for the first and then finds its file.
std::expected<std::filesystem::path, std::string> fetch_stock_file(
    const std::string& url, const std::string& file_name, const std::filesystem::path& folder,
    const std::vector<std::string>& hosts, const std::function<void(const StockProgress&)>& progress,
    const http::Settings& settings = {});

}  // namespace kavra::account
