// JSON, JSON lines and YAML rows: entries that are objects of plain values, their keys the
// columns in first-seen order.

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "kiv-core/src/lookups/float_text.h"
#include "kiv-core/src/lookups/lookup_readers.h"
#include "lib/base/size_text.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

constexpr int max_json_depth = 64;

// Thrown out of the parser callback to stop the parse at once; returning false there would only
// discard the value and go on. `parse_json` catches it and turns it into an error.
struct JsonLimitReached {
    std::string message;
};

// What one document may hold: a row takes its object and one value per column, so twice the
// cells bound every table within the cell limit.
class JsonBudget {
  public:
    // With 6 cells allowed, 13 values may come: a table of 6 rows and 1 column takes 6 objects, 6
    // values and the one outer array.
    explicit JsonBudget(const LookupLimits& limits)
        : limits_(limits), values_left_(2 * limits.max_cells + 1) {}

    // Runs while the document is still being parsed, so an oversized one is refused before it is
    // built in full. Plain values and the starts of objects and arrays use up the budget; keys and
    // ends do not. Returning true keeps what was parsed.
    bool on_event(int depth, Json::parse_event_t event, const Json& parsed) {
        if (depth > max_json_depth)
            throw JsonLimitReached{"the JSON nests deeper than " + std::to_string(max_json_depth) +
                                   " levels"};
        if (event != Json::parse_event_t::value && event != Json::parse_event_t::object_start &&
            event != Json::parse_event_t::array_start)
            return true;
        if (values_left_ == 0)
            throw JsonLimitReached{"the lookup has more than " + std::to_string(limits_.max_cells) +
                                   " cells"};
        // Follows the test for zero, so the unsigned count can't wrap.
        --values_left_;
        if (event == Json::parse_event_t::value && parsed.is_string() &&
            parsed.get_ref<const std::string&>().size() > limits_.max_text_bytes)
            throw JsonLimitReached{"a value is longer than the limit of " +
                                   base::size_text(limits_.max_text_bytes)};
        return true;
    }

  private:
    // Held by reference, so the limits must outlive the budget.
    const LookupLimits& limits_;
    std::size_t values_left_;
};

// The parser's message without its exception label.
std::string parse_error_text(const char* what) {
    std::string_view text = what;
    if (text.starts_with('[')) {
        const std::size_t end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

// `context` goes in front of messages about bad JSON but not about limits. The budget is used up
// across the calls that share it.
base::Result<Json> parse_json(std::string_view text, JsonBudget& budget, std::string_view context) {
    // The parser would skip a byte-order mark; a JSON lookup must not start with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return base::fail(std::string(context) +
                          "invalid JSON: parse error at line 1, column 1: a byte-order mark is not JSON");
    try {
        return Json::parse(text.begin(), text.end(), [&](int depth, Json::parse_event_t event, Json& parsed) {
            return budget.on_event(depth, event, parsed);
        });
    } catch (const JsonLimitReached& limit) {
        return base::fail(limit.message);
    } catch (const Json::exception& error) {
        return base::fail(std::string(context) + "invalid JSON: " + parse_error_text(error.what()));
    }
}

// No value stands for both null and an empty string, as in CSV lookups. `position` and `column`
// serve the error message alone.
base::Result<std::optional<std::string>> cell_text(const Json& value, const std::string& position,
                                                   const std::string& column) {
    switch (value.type()) {
        case Json::value_t::null:
            return std::nullopt;
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (text.empty()) return std::nullopt;
            return text;
        }
        case Json::value_t::boolean:
            return std::string(value.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        // Unsigned values are read apart because 18446744073709551615 doesn't fit `std::int64_t`.
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return float_text_json(value.get<double>());
        default:
            return base::fail(position + ", column `" + column +
                              "`: values must be plain, not lists or maps");
    }
}

}  // namespace

// Works in two passes: the first collects the columns of all entries, the second fills rows of
// that width. `{"a":1}` and `{"b":2,"a":3}` give columns `a, b`, a row with `1` and no value, and
// a row with `3` and `2`.
base::Result<TextTable> check_lookup_rows(const Json& entries, const LookupLimits& limits) {
    TextTable table;
    std::unordered_map<std::string, std::size_t> seen;
    std::size_t number = 0;
    for (const auto& entry : entries) {
        ++number;
        if (!entry.is_object())
            return base::fail("entry " + std::to_string(number) + ": each row must be an object");
        for (const auto& [key, value] : entry.items()) {
            if (seen.emplace(key, table.columns.size()).second) table.columns.push_back(key);
        }
    }
    // Needed besides the parse budget, which counts only values present: 1000 entries with one key
    // each, all different, hold 1000 values but make 1000 x 1000 cells. It has to come before the
    // rows are allocated.
    if (auto counted = check_cell_count(entries.size(), table.columns.size(), limits); !counted)
        return std::unexpected(counted.error());
    table.rows.reserve(entries.size());
    number = 0;
    for (const auto& entry : entries) {
        TextRow row;
        row.position = "entry " + std::to_string(++number);
        row.cells.resize(table.columns.size());
        // The entry's keys come in its own order; the failure reported is the first column's.
        std::optional<std::pair<std::size_t, base::Error>> failure;
        for (const auto& [key, value] : entry.items()) {
            const std::size_t column = seen.at(key);
            auto text = cell_text(value, row.position, key);
            if (text)
                row.cells[column] = std::move(*text);
            else if (!failure || column < failure->first)
                failure.emplace(column, text.error());
        }
        // Waits until the whole entry is read, as a later key can belong to an earlier column.
        if (failure) return std::unexpected(failure->second);
        table.rows.push_back(std::move(row));
    }
    return table;
}

base::Result<TextTable> read_json_table(std::string_view text, const LookupLimits& limits) {
    JsonBudget budget(limits);
    auto document = parse_json(text, budget, "");
    if (!document) return std::unexpected(document.error());
    if (!document->is_array()) return base::fail("a .json lookup must be an array of objects");
    return check_lookup_rows(*document, limits);
}

// Each line that isn't blank is parsed by itself and becomes one entry; the row checks are then
// those of a JSON array. Their errors count entries, not lines.
base::Result<TextTable> read_json_lines_table(std::string_view text, const LookupLimits& limits) {
    // One budget serves all lines, so the cell limit holds for the whole text and not per line.
    JsonBudget budget(limits);
    Json entries = Json::array();
    std::size_t line_number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank lines are counted too, so a parse error names the line in the file.
        ++line_number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (::text::trim_white_space(line).empty()) continue;
        auto document = parse_json(line, budget, "line " + std::to_string(line_number) + ": ");
        if (!document) return std::unexpected(document.error());
        entries.push_back(std::move(*document));
    }
    return check_lookup_rows(entries, limits);
}

}  // namespace kiv
