#pragma once
// The `kiv/rows/v1` document that `kiv query` writes: the result's columns and rows, whether
// rows were cut, how the read-only rule was kept, and the connection and target it ran on.

#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

using Json = nlohmann::ordered_json;

inline constexpr const char* session_enforcement = "session";
inline constexpr const char* sql_validation_enforcement =
    "SQL validation; use a read-only Databricks database role";

struct RowsDocument {
    Json columns = Json::array();  // {"name", "type"} per column, in schema order
    Json rows = Json::array();     // one array of cells per row, in the order received
    bool truncated = false;        // the plugin had more rows than were asked for
    std::string read_only_enforcement;
    std::string connection;
    std::string target;
};

// The document's members in their fixed order.
Json rows_document_json(const RowsDocument& document);

}  // namespace kiv
