#pragma once
// Temporary files whose writer died before it could rename or remove them: a process killed
// part-way through a long copy leaves its file for ever unless someone else clears it.

#include <filesystem>
#include <string_view>

namespace os {

// Removes the regular files of `folder` named by unique_temp_name with `suffix` whose process
// (the id in the name, looked up on this host) is no longer running. Files of running processes,
// links, folders and names of any other form stay; a folder that can't be read, or a file that
// can't be removed, is left as it is.
void remove_abandoned_temp_files(const std::filesystem::path& folder, std::string_view suffix);

}  // namespace os
