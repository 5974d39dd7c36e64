#pragma once
// What the stored key can post for: the brands (the service calls them
// clients) and, for one brand, which of its platforms take a video and the
// largest video all of those accept.
#include <expected>
#include <string>
#include <string_view>

#include "kestrow/client.hpp"
#include "util/json.hpp"

namespace kavra::kestrow {

// The brands that are not archived, in the service's order, as the service
// sent them.
std::expected<Json, KestrowError> kestrow_clients(std::string_view base);

// {video: [labels], noVideo: [labels], maxVideoBytes: number or null}.
std::expected<Json, KestrowError> kestrow_video_reach(std::string_view base, std::string_view client_id);

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper case).
std::string encode_query_value(std::string_view text);

// The reach from the two answers ("/v1/platforms", "/v1/channels?client=").
Json video_reach(const Json& platforms_answer, const Json& channels_answer);

// The "/v1/clients" answer without archived brands.
Json unarchived_clients(const Json& clients_answer);

}  // namespace kavra::kestrow
