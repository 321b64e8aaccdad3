#pragma once
// A result set of a Binding run: the spooled Arrow file of a query that makes a tab, with the
// tab settings that the workbook step fills in later.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace arrow {
struct RecordBatch;
struct Schema;
}

namespace kiv {

struct SpooledResultSet {
    std::string query;
    std::string connection;
    std::filesystem::path spool_path;
    std::shared_ptr<const arrow::Schema> schema;
    std::uint64_t rows = 0;
    // Per column of the schema: whether some row holds a value in it. A column without one shows
    // no type: a source that types a column by its values (SQLite, for an expression) only guesses.
    std::vector<bool> valued_columns;
    std::string name;  // the tab name, given later
    std::optional<std::string> anchor;
    std::optional<bool> header;
    nlohmann::ordered_json columns = nlohmann::ordered_json::object();
    std::optional<bool> autofit;
    std::optional<nlohmann::ordered_json> style;
};

// Flags each column in which a row of the batch holds a value; flags once set stay set.
void note_valued_columns(std::vector<bool>& valued, const arrow::RecordBatch& batch);

bool column_has_value(const SpooledResultSet& result_set, std::size_t column);

}  // namespace kiv
