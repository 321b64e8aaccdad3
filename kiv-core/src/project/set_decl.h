#pragma once
// The Sets declared in Sets files: named variants of a report with their own profile,
// variables and locale.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

struct SetDecl {
    std::string name;
    std::filesystem::path file;
    std::optional<std::uint64_t> line;  // of the Set's name
    std::optional<std::string> profile;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::optional<std::string> locale;
};

struct YamlDocument;

// Each Set of each file in walk order; a name declared again is reported and the first
// declaration stays. A Set with a wrong value is still declared, without that value.
std::map<std::string, SetDecl> read_sets_files(const std::vector<std::shared_ptr<const YamlDocument>>& files,
                                               Diagnostics& diagnostics);

}  // namespace kiv
