#pragma once
// The tree of per-folder defaults for reports: `+` keys are settings, other keys sub-folders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"

namespace kiv {

struct SubFolder;

struct Folder {
    Given<nlohmann::ordered_json> meta;
    Given<std::vector<std::string>> tags;
    Given<nlohmann::ordered_json> output;
    Given<std::string> profile;
    std::optional<Position> schedule;
    Given<nlohmann::ordered_json> vars;
    Given<std::string> timezone;
    Given<std::string> locale;
    std::vector<SubFolder> sub_folders;  // the captured keys, in file order
};

// A folder, or a failed folder, at the line of the key it stands under.
using FolderConfigNode = Located<Loose<Folder>>;

struct SubFolder {
    std::string name;
    std::uint64_t line = 0;
    FolderConfigNode folder;
};

// Never fails: a node that is not a map gives a failed folder.
FolderConfigNode folder_config_from_node(const Raw& node, std::uint64_t line);

std::string describe(const Folder& folder);
std::string describe(const SubFolder& sub_folder);

}  // namespace kiv
