#pragma once
// Every Binding folder of a target folder, for the commands that work on all of them at once.

#include <filesystem>
#include <vector>

namespace kiv {

// The folders `<target>/run/<report>/<set>`, in byte order of their paths. Report and Binding
// folders reached through a link are left out, so nothing outside the target folder is found;
// folders that can't be listed give nothing.
std::vector<std::filesystem::path> target_binding_folders(const std::filesystem::path& target_folder);

}  // namespace kiv
