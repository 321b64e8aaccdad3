#pragma once
// Replacing secret values in texts and JSON values, given the list of values to look for.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/secrets/masked_text.h"

namespace kiv {

// What every secret value is replaced by.
inline constexpr std::string_view secret_mask = "*****";

// Each value in list order replaces every occurrence, left to right and not overlapping, in the
// text the earlier values left. A text that holds none of the values is given back unchanged.
MaskedText mask_secret_text(std::string_view text, std::span<const std::string> values);

// Strings, keys included, masked in place. A key that masking changes takes its masked form, or
// "{masked}#2", "#3", ... when that name is taken; the entries keep their order.
void mask_secret_tree(nlohmann::ordered_json& value, std::span<const std::string> values);

}  // namespace kiv
