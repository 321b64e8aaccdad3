// Workbook lookups: the used range of one sheet, its first row naming the columns.

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/lookups/float_text.h"
#include "kiv-core/src/lookups/lookup_readers.h"
#include "lib/sheets/workbook.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

// Texts are moved out of a cell given as an rvalue; the range is read once.
struct CellText {
    base::Result<std::optional<std::string>> operator()(const sheets::Empty&) const { return std::nullopt; }
    // A string cell without text counts as null, just like an empty cell. This overload serves
    // read_workbook_table, which moves its cells in; the const one below serves lookup_cell_text,
    // whose cell must stay as it is.
    base::Result<std::optional<std::string>> operator()(std::string&& text) const {
        if (text.empty()) return std::nullopt;
        return std::move(text);
    }
    base::Result<std::optional<std::string>> operator()(const std::string& text) const {
        if (text.empty()) return std::nullopt;
        return text;
    }
    // Typed cells become text again because the typing step converts from text, whatever the
    // reader was.
    base::Result<std::optional<std::string>> operator()(std::int64_t value) const {
        return std::to_string(value);
    }
    base::Result<std::optional<std::string>> operator()(double value) const {
        return float_text_plain(value);
    }
    // These are words that to_boolean accepts, so a boolean cell fits a boolean column.
    base::Result<std::optional<std::string>> operator()(bool value) const {
        return std::string(value ? "true" : "false");
    }
    base::Result<std::optional<std::string>> operator()(const sheets::DateTime& moment) const {
        const std::string day = dates::date_text(moment.days);
        // Exact midnight gives the date alone. Half a second past it doesn't: the day is then
        // followed by a clock time of zero.
        if (moment.millisecond == 0) return day;
        // The fraction of a second is cut, not rounded: 45296789 milliseconds give 45296 seconds,
        // thus 12 hours, 34 minutes and 56 seconds.
        const std::uint32_t seconds = moment.millisecond / 1000;
        return day + " " +
               dates::clock_text(dates::ClockTime{seconds / 3600, seconds / 60 % 60, seconds % 60, 0});
    }
    base::Result<std::optional<std::string>> operator()(const sheets::IsoText& iso) const { return iso.text; }
    // An error value fails the whole read, both in the header and in a data column.
    base::Result<std::optional<std::string>> operator()(const sheets::ErrorValue& error) const {
        return base::fail("cell error " + error.text);
    }
};

sheets::Limits sheet_limits(const LookupLimits& limits) {
    sheets::Limits sheet;
    sheet.max_file_bytes = limits.max_file_bytes;
    // The one byte limit for files bounds a single part of the workbook as well.
    sheet.max_part_bytes = limits.max_file_bytes;
    sheet.max_cells = limits.max_cells;
    sheet.max_text_bytes = limits.max_text_bytes;
    return sheet;
}

base::Result<std::size_t> choose_sheet(const sheets::Workbook& workbook,
                                       const std::optional<std::string>& sheet) {
    const auto& names = workbook.sheet_names();
    if (!sheet) {
        if (names.empty()) return base::fail("the workbook has no sheets");
        // Without a sheet name the first sheet in the workbook's order is read.
        return 0;
    }
    if (const auto found = sheets::find_sheet(workbook, *sheet)) return *found;
    std::string listed;
    for (const auto& name : names) listed += (listed.empty() ? "" : ", ") + name;
    return base::fail("no sheet `" + *sheet + "` (sheets: " + listed + ")");
}

// The header's names from its cells in the range's columns; empty names at the end dropped.
base::Result<std::vector<std::string>> header_names(const sheets::Range& range, std::size_t& next) {
    // Both end columns belong to the range, hence the 1: columns 2 to 5 make 4 names. A column
    // with no header cell keeps an empty name.
    std::vector<std::string> names(range.last_column - range.first_column + 1);
    // Counts on cells that come row by row. `next` is left at the first cell after the header row,
    // where read_workbook_table goes on.
    for (; next < range.cells.size() && range.cells[next].row == range.first_row; ++next) {
        const auto& cell = range.cells[next];
        auto text = lookup_cell_text(cell.value);
        if (!text) return std::unexpected(text.error());
        // Trimming comes before the empty names are dropped, so a header of blanks at the end goes
        // too. An empty name between others stays, which keeps names and columns aligned.
        if (*text) names[cell.column - range.first_column] = std::string(::text::trim_white_space(**text));
    }
    while (!names.empty() && names.back().empty()) names.pop_back();
    return names;
}

}  // namespace

base::Result<std::optional<std::string>> lookup_cell_text(const sheets::Cell& cell) {
    return std::visit(CellText{}, cell);
}

base::Result<TextTable> read_workbook_table(const std::filesystem::path& path,
                                            const std::optional<std::string>& sheet,
                                            const LookupLimits& limits) {
    auto workbook = sheets::open_workbook(path, sheet_limits(limits));
    if (!workbook) return std::unexpected(workbook.error());
    auto chosen = choose_sheet(**workbook, sheet);
    if (!chosen) return std::unexpected(chosen.error());
    auto range = (*workbook)->read_range(*chosen);
    if (!range) return std::unexpected(range.error());
    TextTable table;
    // A sheet with no cells gives a table without columns or rows, not an error.
    if (range->empty()) return table;

    std::size_t next = 0;
    auto names = header_names(*range, next);
    if (!names) return std::unexpected(names.error());
    table.columns = std::move(*names);
    // Taken after the empty names at the end are gone, so it can be smaller than the range's
    // width.
    const std::size_t width = table.columns.size();
    while (next < range->cells.size()) {
        const std::uint32_t row_index = range->cells[next].row;
        TextRow row;
        // Row indexes count from 0 and messages from 1: index 4 is reported as row 5.
        row.position = "row " + std::to_string(row_index + 1);
        // Cells the range doesn't list stay null, and each row gets exactly one cell per column,
        // as type_lookup_table needs.
        row.cells.resize(width);
        bool any = false;
        for (; next < range->cells.size() && range->cells[next].row == row_index; ++next) {
            auto& cell = range->cells[next];
            const std::size_t column = cell.column - range->first_column;
            // An error value out there therefore doesn't fail the read.
            if (column >= width) continue;  // past the header: not read at all
            auto text = std::visit(CellText{}, std::move(cell.value));
            if (!text) return base::fail(row.position + ": " + text.error().message);
            any = any || text->has_value();
            row.cells[column] = std::move(*text);
        }
        // A row with nothing but nulls is dropped and doesn't count towards the limit. Later rows
        // still report their place in the sheet.
        if (!any) continue;
        // The 1 stands for this row, so the limit is tested before the table grows.
        if (auto counted = check_cell_count(table.rows.size() + 1, width, limits); !counted)
            return std::unexpected(counted.error());
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace kiv
