#pragma once
// UTF-8 validation, with a fast path for ASCII runs.

#include <string_view>

namespace arrow {

bool is_valid_utf8(std::string_view text);

}  // namespace arrow
