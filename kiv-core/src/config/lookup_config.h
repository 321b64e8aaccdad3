#pragma once
// The declaration of one lookup: its column types, sheet, load mode and rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"
#include "kiv-core/src/config/lookup_column_type.h"

namespace kiv {

enum class LookupLoad : std::uint8_t { auto_ = 0, inline_ = 1, temp_table = 2 };

// Every column entry keeps its own result, so that each bad type can be pointed at; the key as
// a whole keeps the error of its first failing entry.
struct LookupColumns {
    std::vector<Named<Loose<LookupColumnType>>> entries;
    std::optional<KeptError> error;  // found word "a map", at the `columns` key's line
};

struct LookupConfig {
    Plain<LookupColumns> columns;
    Plain<std::string> sheet;
    Plain<LookupLoad> load;
    std::optional<nlohmann::ordered_json> rows;
    std::vector<CapturedKey> unknown;
};

NodeResult<LookupConfig> lookup_config_from_node(const Raw& node);
NodeResult<LookupColumns> lookup_columns_from_node(const Raw& node, std::uint64_t line);
NodeResult<LookupLoad> lookup_load_from_node(const Raw& node, std::uint64_t line);
NodeResult<LookupLoad> lookup_load_from_text(std::string_view text);

std::string describe(const LookupConfig& config);
std::string describe(const LookupColumns& columns);
std::string describe(LookupColumnType type);
std::string describe(LookupLoad load);

}  // namespace kiv
