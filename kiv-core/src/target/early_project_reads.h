#pragma once
// Values read from kiv_project.yml without loading the project, for commands that need the
// target folder, the masking switch or one flag before, or without, a full load. Every problem of the file
// gives none: the full load reports it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The string under the top-level key `target_path`.
std::optional<std::string> read_project_target_path(const std::filesystem::path& project_folder);

// The boolean under the top-level key `mask_secrets`; a quoted "false" or a 0 is no boolean.
std::optional<bool> read_project_mask_secrets(const std::filesystem::path& project_folder);

// The whole number under `flags: {name: ...}`: a non-negative integer, or a string of decimal
// digits with an optional leading "+" once trimmed.
std::optional<std::uint64_t> read_project_flag(const std::filesystem::path& project_folder,
                                               std::string_view flag);

}  // namespace kiv
