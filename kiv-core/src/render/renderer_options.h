#pragma once
// What a template environment of a project or a Binding is built from.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/render/run_context.h"

namespace kiv {

// An installed package as templates see it: its name and its macro files (full paths), in the
// order the package lists them.
struct PackageMacros {
    std::string name;
    std::vector<std::filesystem::path> macro_files;
};

struct RendererOptions {
    RunContext context;
    nlohmann::ordered_json variables = nlohmann::ordered_json::object();
    std::string connection_type;  // empty when not known (load time, parse pass)
    std::vector<PackageMacros> packages;
    std::string project_name;
    std::optional<std::string> connection;
    std::filesystem::path project_dir;
    std::vector<std::string> macro_files;  // relative to project_dir, in the loader's order
    std::vector<std::pair<std::string, std::string>> overrides;  // --var, in command-line order
    std::uint64_t run_query_max_rows = 10000;
    std::vector<std::pair<std::string, std::vector<std::string>>> dispatch_orders;
    bool lenient = false;
};

}  // namespace kiv
