#pragma once
// The source tables a project declares under `sources:` (dbt's format), as the loader keeps
// them in the `Project`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

// Each part unset, false or true.
struct SourceQuoting {
    std::optional<bool> database;
    std::optional<bool> schema;
    std::optional<bool> identifier;

    bool operator==(const SourceQuoting&) const = default;
};

struct SourceColumn {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> data_type;
};

struct SourceTable {
    std::string name;
    std::optional<std::string> identifier;
    std::optional<std::string> description;
    SourceQuoting quoting;
    std::vector<std::string> tags;
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    std::vector<SourceColumn> columns;
};

struct Source {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> database;
    std::optional<std::string> schema;
    std::optional<std::string> profile;  // the connection that holds the source
    SourceQuoting quoting;
    std::vector<std::string> tags;
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    std::vector<SourceTable> tables;  // in declaration order
    std::string file;                 // project-relative
    std::optional<std::uint64_t> line;
};

// The first table of that name, compared byte for byte.
inline const SourceTable* find_source_table(const Source& source, std::string_view name) {
    for (const SourceTable& table : source.tables) {
        if (table.name == name) return &table;
    }
    return nullptr;
}

}  // namespace kiv
