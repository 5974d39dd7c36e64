#pragma once
// Review copies on the account service: an exported video streamed up as
// "PUT /v1/reviews?title=…" with its progress as whole percents, and the
// comments of one review read back. Blocking: run on a background thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kavra::account {

inline constexpr uint64_t kReviewCap = 524288000;  // 500 MiB; exactly this size is allowed
inline constexpr std::string_view kReviewTooLarge =
    "That video is over 500 MB. Export a smaller copy (Best for posting) to review.";
inline constexpr std::string_view kReviewInvalid = "That review isn't valid.";

// The title as it goes after "?title=": letters, digits and plain spaces only,
// at most 120 of them, spaces as "%20" and other kept characters
// percent-encoded as UTF-8.
std::string review_title_query(std::string_view title);

// Turns a percent into `review://progress` events: each whole percent at most
// once, only rising; percents that one read jumps over are skipped.
class ReviewProgress {
 public:
  explicit ReviewProgress(std::function<void(double)> send) : send_(std::move(send)) {}
  void report(double percent);

 private:
  std::function<void(double)> send_;
  double last_ = -1;
};

// `progress` receives percents of the file sent (0 for an empty file's end).
std::expected<Json, std::string> upload_review(std::string_view api, const std::filesystem::path& path,
                                               std::string_view title, const std::function<void(double)>& progress);
std::expected<Json, std::string> review_comments(std::string_view api, std::string_view id);

}  // namespace kavra::account
