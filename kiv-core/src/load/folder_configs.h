#pragma once
// The "+" settings of the folders under `reports:` in kiv_project.yml, which the reports of each
// folder and its subfolders inherit.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/folder_config.h"
#include "kiv-core/src/project/meta_layer.h"

namespace kiv {

struct ProfileRefs;

struct FolderConfig {
    std::optional<MetaLayer> meta;
    std::optional<nlohmann::ordered_json> output;
    std::optional<nlohmann::ordered_json> vars;
    std::optional<std::string> timezone;
    std::optional<std::string> locale;
    std::vector<std::string> tags;
    std::optional<std::string> profile;
    std::optional<std::uint64_t> profile_line;
};

// By folder components below reports/ (the top level is the empty list); a folder sorts before
// its subfolders.
using FolderConfigs = std::map<std::vector<std::string>, FolderConfig>;

// Checks the `reports:` tree: every finding goes to the diagnostics, every folder with "+" keys
// is kept (with its valid fields), and each folder's `+profile` is noted as a used connection
// profile.
FolderConfigs read_folder_configs(const FolderConfigNode& reports,
                                  const std::vector<std::vector<std::string>>& report_folders,
                                  ProfileRefs& refs, Diagnostics& diagnostics);

// The configurations of the folder and of each folder above it, outermost first.
std::vector<const FolderConfig*> find_folder_configs(const FolderConfigs& configs,
                                                     std::span<const std::string> folder);

}  // namespace kiv
