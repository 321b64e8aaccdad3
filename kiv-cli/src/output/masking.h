#pragma once
// The secret masking every console text passes. The secret store installs the masker; until
// one is installed, texts pass unchanged.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

using TextMasker = std::function<std::string(std::string_view)>;

// Replaces the process's masker; an empty function restores pass-through.
void set_text_masker(TextMasker masker);

std::string mask_text(std::string_view text);
// Every string inside the value masked (object keys stay as they are).
void mask_secrets_in_value(nlohmann::ordered_json& value);

}  // namespace kiv
