#pragma once
// The database tables a project declares in dbt's `sources:` format: each source with its tables
// and their columns, as the loader accepted them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

// Whether each part of a relation name is quoted; unset leaves it to the table, then the source.
struct SourceQuoting {
    std::optional<bool> database;
    std::optional<bool> schema;
    std::optional<bool> identifier;

    bool operator==(const SourceQuoting&) const = default;
};

struct SourceColumn {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> data_type;  // the database type as written
};

struct SourceTable {
    std::string name;
    std::optional<std::string> identifier;
    std::optional<std::string> description;
    SourceQuoting quoting;
    std::vector<std::string> tags;
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    std::vector<SourceColumn> columns;  // names unique ignoring ASCII case
};

struct Source {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> database;
    std::optional<std::string> schema;
    std::optional<std::string> profile;  // the connection profile that holds the source
    SourceQuoting quoting;
    std::vector<std::string> tags;
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    std::vector<SourceTable> tables;  // in declaration order, names unique
    std::filesystem::path file;       // the declaring file, project-relative
    std::optional<std::uint64_t> line;
};

// The table of exactly that name, or none.
const SourceTable* find_source_table(const Source& source, std::string_view name);

// {"name", "description", "data_type"}, an unset key left out.
nlohmann::ordered_json source_column_json(const SourceColumn& column);

}  // namespace kiv
