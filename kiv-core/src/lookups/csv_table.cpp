// CSV lookups: the header names the columns (trimmed), every further record is a row.

#include "kiv-core/src/lookups/csv_reader.h"
#include "kiv-core/src/lookups/lookup_readers.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

// An empty text gives a table without columns or rows. On an error the rows gathered so far are
// dropped.
base::Result<TextTable> read_csv_table(std::string_view text, const LookupLimits& limits) {
    TextTable table;
    auto read = read_csv(
        text::skip_utf8_bom(text), limits.max_text_bytes, [&](CsvRecord& record) -> base::Result<void> {
            if (record.index == 0) {
                for (const auto& field : record.fields)
                    table.columns.emplace_back(::text::trim_white_space(field));
                return {};
            }
            // Checked before the row is built: with 2 rows stored, the next one is checked as 3
            // rows.
            if (auto counted = check_cell_count(table.rows.size() + 1, table.columns.size(), limits);
                !counted)
                return counted;
            TextRow row;
            row.position = "line " + std::to_string(record.line);
            row.cells.reserve(record.fields.size());
            // An empty field, quoted or not, becomes a cell without a value; other cells keep
            // their white space, unlike the header names. Moving the text out is allowed, as the
            // reader refills the fields for the next record.
            for (auto& field : record.fields) {
                if (field.empty())
                    row.cells.emplace_back();
                else
                    row.cells.emplace_back(std::move(field));
            }
            table.rows.push_back(std::move(row));
            return {};
        });
    if (!read) return std::unexpected(read.error());
    return table;
}

}  // namespace kiv
