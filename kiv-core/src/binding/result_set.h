#pragma once
// A result set of a Binding run: the spooled Arrow file of a query that makes a tab, with the
// tab settings that the workbook step fills in later.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace arrow {
struct Schema;
}

namespace kiv {

struct SpooledResultSet {
    std::string query;
    std::string connection;
    std::filesystem::path spool_path;
    std::shared_ptr<const arrow::Schema> schema;
    std::uint64_t rows = 0;
    std::string name;  // the tab name, given later
    std::optional<std::string> anchor;
    std::optional<bool> header;
    nlohmann::ordered_json columns = nlohmann::ordered_json::object();
    std::optional<bool> autofit;
    std::optional<nlohmann::ordered_json> style;
};

}  // namespace kiv
