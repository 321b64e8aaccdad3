#pragma once
// Reading a configuration file: its text, its node tree and its JSON form, or one finding.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/node.h"

namespace kiv {

struct YamlDocument {
    std::filesystem::path file;  // the file as findings name it
    std::string text;
    nlohmann::ordered_json json;  // node_to_json(node)
    Raw node;
};

// Parses the text; on failure records a `yaml-syntax` error "invalid YAML: {message}" at the
// error's line and returns nothing.
std::optional<YamlDocument> parse_yaml_document(std::string text, std::filesystem::path file,
                                                Diagnostics& diagnostics);

// Reads the file at `path` as UTF-8 text and parses it. A file that cannot be read, or is not
// UTF-8 (UTF-16, a NUL byte, a malformed sequence), records an `io-error` "cannot read file:
// {reason}" without a line. `file` names the file in findings; it may differ from `path`.
std::optional<YamlDocument> read_yaml_file(const std::filesystem::path& path, std::filesystem::path file,
                                           Diagnostics& diagnostics);

}  // namespace kiv
