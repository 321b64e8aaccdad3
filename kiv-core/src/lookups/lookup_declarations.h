#pragma once
// The project's lookups, declared from the files that the project walk found under `lookups/`:
// grouped by name, names checked, configs read, every problem a diagnostic.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/lookups/lookup.h"

namespace kiv {

// Declares no lookup that has a problem; never fails. `files` are relative to the project folder.
std::map<std::string, Lookup> parse_lookup_config(const std::filesystem::path& project_folder,
                                                  const std::vector<std::filesystem::path>& files,
                                                  Diagnostics& diagnostics);

// The name rule of lookups and of their columns, ^[A-Za-z_][A-Za-z0-9_]*$, which lets SQL use
// them unquoted.
bool lookup_name_regex(std::string_view name);

// By the extension after ASCII lower-casing: csv, xls, xlsx, json, jsonl; yml, yaml.
bool is_lookup_data_file(const std::filesystem::path& path);
bool is_yaml_file(const std::filesystem::path& path);

// The extension after the last dot in lower case, without the dot; empty when the only dot
// starts the name.
std::string lower_extension(const std::filesystem::path& path);

// The file name without its last extension; a leading dot starts no extension. Bytes that are
// not UTF-8 become replacement characters.
std::string lookup_name_of(const std::filesystem::path& path);

}  // namespace kiv
