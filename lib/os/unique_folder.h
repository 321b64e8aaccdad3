#pragma once
// A new folder that no other process can have made or be racing for.

#include <expected>
#include <filesystem>
#include <string_view>

#include "lib/os/atomic_write.h"

namespace os {

// Creates `{parent}/{prefix}XXXXXX` with six random characters, readable only by its owner, and
// fails rather than reuse anything that is already there.
std::expected<std::filesystem::path, IoError> make_unique_folder(const std::filesystem::path& parent,
                                                                 std::string_view prefix);

}  // namespace os
