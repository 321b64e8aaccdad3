#pragma once
// How a report's outputs inherit: a built-in output changed by the project's `default_output`
// and each folder's `+output`, then changed or replaced by the report's `output` and an inline
// Set's. Also where a report's default profile and its meta layers come from.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/load/folder_configs.h"
#include "kiv-core/src/project/report.h"

namespace kiv {

struct Project;

using OutputMap = nlohmann::ordered_json;

// {"format": "csv"}.
OutputMap builtin_default_output();

// Changes `base` in place; the message when an override can't say which destination it changes.
std::optional<std::string> apply_output_overrides(OutputMap& base, const OutputMap& override_map);

// Applies an `output` value as written to the inherited list; the messages, empty when all went
// well. A list with a bad item changes nothing.
std::vector<std::string> read_output_list(std::vector<OutputMap>& inherited,
                                          const nlohmann::ordered_json& value);

// The project's `default_output`, then each folder's `+output`, outermost first, applied to the
// built-in output; the messages go to `messages` in the order they came.
OutputMap inherited_output(const std::optional<OutputMap>& default_output,
                           const std::vector<const FolderConfig*>& folders,
                           std::vector<std::string>& messages);

// The innermost folder's `+profile`, else the project's `default_profile`.
std::optional<ProfileOrigin> default_profile_origin(const std::vector<const FolderConfig*>& folders,
                                                    const Project& project);

// The project's `meta` when not empty, then each folder's `+meta`, outermost first.
std::vector<MetaLayer> meta_layers(const Project& project, const std::vector<const FolderConfig*>& folders);

}  // namespace kiv
