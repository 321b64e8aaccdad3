#pragma once
// The secret masking every console text passes: the process's secret store, unless a test puts
// its own masker in place.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

using TextMasker = std::function<std::string(std::string_view)>;

// Replaces the secret store by the masker; an empty function restores the store.
void set_text_masker(TextMasker masker);

std::string mask_console_text(std::string_view text);
// The same in place: a text with nothing to mask (a large SQL statement) is not copied.
void mask_console_text_in_place(std::string& text);
// Every string inside the value masked; with the store, keys too.
void mask_console_value(nlohmann::ordered_json& value);

}  // namespace kiv
