#pragma once
// One declared lookup: a small table kept as a file under `lookups/`.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/lookup_column_type.h"
#include "kiv-core/src/config/lookup_config.h"

namespace kiv {

struct Lookup {
    std::string name;
    std::filesystem::path file;  // relative to the project folder: the data file, or the YAML file of rows
    std::optional<std::string> sheet;
    std::optional<nlohmann::ordered_json> rows;       // the rows of a lookup written in YAML
    std::map<std::string, LookupColumnType> columns;  // declared types; other columns read as string
    LookupLoad load = LookupLoad::auto_;
};

}  // namespace kiv
