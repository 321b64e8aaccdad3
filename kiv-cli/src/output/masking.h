#pragma once
// The secret masking every console text passes: the process's secret store, unless a test puts
// its own masker in place.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/secrets/masked_text.h"

namespace kiv {

using TextMasker = std::function<std::string(std::string_view)>;

// Replaces the secret store by the masker; an empty function restores the store.
void set_text_masker(TextMasker masker);

std::string mask_console_text(std::string_view text);
// The same in place: a text with nothing to mask (a large SQL statement) is not copied.
void mask_console_text_in_place(std::string& text);
// The same as a view of `text` when nothing in it is masked.
MaskedText mask_console_view(std::string_view text);
// Every string inside the value masked; with the store, keys too.
void mask_console_value(nlohmann::ordered_json& value);

}  // namespace kiv
