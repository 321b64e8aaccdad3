#pragma once
// One layer of a report's metadata and where it was declared.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

struct MetaLayer {
    std::filesystem::path file;
    std::string key;  // such as `meta` or `reports.sales.+meta`
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
};

}  // namespace kiv
