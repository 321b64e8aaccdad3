#pragma once
// Temporary files whose writer died before it could rename or remove them: a process killed
// part-way through a long copy leaves its file for ever unless someone else clears it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The process that made a temporary file, read from the file's name; none for a name that no
// temporary file of the caller's kind has.
using TempFileOwner = std::function<std::optional<std::uint64_t>(std::string_view name)>;

// Removes the regular files of `folder` whose name `owner` reads and whose process (looked up on
// this host) is no longer running. Files of running processes, links, folders and names of any
// other form stay; a folder that can't be read, or a file that can't be removed, is left as it is.
void remove_abandoned_files(const std::filesystem::path& folder, const TempFileOwner& owner);

// The same for the names unique_temp_name gives with `suffix`.
void remove_abandoned_temp_files(const std::filesystem::path& folder, std::string_view suffix);

// "{prefix}{pid}{suffix}": the one temporary file a process keeps in a folder at a time, such
// as ".download-4242".
std::string process_temp_name(std::string_view prefix, std::string_view suffix);

// The process id of such a name (decimal digits between the prefix and the suffix); none for
// a name of another form.
std::optional<std::uint64_t> parse_process_temp_name(std::string_view name, std::string_view prefix,
                                                     std::string_view suffix);

}  // namespace os
