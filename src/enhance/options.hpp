#pragma once
// Reading the clean-up's options from a command's JSON by field name.
#include <expected>
#include <string>

#include "enhance/voice_clean.hpp"
#include "util/json.hpp"

namespace kavra::enhance {

// {strength: "Light"|"Normal"|"Strong", voice?: {clean?, level?, echo?} | null, echo?: bool}
std::expected<EnhanceOptions, std::string> read_enhance_options(const Json& value);

Json enhance_result_to_json(const EnhanceResult& result);

}  // namespace kavra::enhance
