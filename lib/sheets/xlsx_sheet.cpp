/*
 * Turns the XML of one xlsx worksheet into placed cells. SheetHandler follows rows and cells as
 * elements open, gathers the text of the current cell in pieces, and converts it when the cell
 * closes, by the type and style noted at its start. Rows and cells may leave out their references,
 * so positions are also counted along the way, which makes document order matter. Shared strings
 * and date styles come from the context and must be loaded before the sheet is read. Empty values
 * are not stored, and stored cells are held to the limit.
 */
#include "lib/sheets/xlsx_sheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "lib/sheets/cell_reference.h"
#include "lib/sheets/xml_reader.h"
#include "lib/sheets/zip_archive.h"

namespace sheets {
namespace {

enum class CellType : std::uint8_t {
    number,
    shared_string,
    formula_string,
    inline_string,
    boolean,
    error,
    date
};

// A cell without a type is a number. An unknown type gives nullopt, which start_cell turns into an
// error instead of guessing.
std::optional<CellType> cell_type(std::optional<std::string_view> text) {
    if (!text || *text == "n") return CellType::number;
    if (*text == "s") return CellType::shared_string;
    if (*text == "str") return CellType::formula_string;
    if (*text == "inlineStr") return CellType::inline_string;
    if (*text == "b") return CellType::boolean;
    if (*text == "e") return CellType::error;
    if (*text == "d") return CellType::date;
    return std::nullopt;
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12a", "-1" and empty text give nullopt, as does a value too
    // large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> finite_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", so the result is tested for being finite as well as
    // for using up the text.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// State lasts from one callback to the next: the row and column counters across the sheet, the
// type, style and text for one cell. The context, limits and range are references and must outlive
// the parse.
class SheetHandler : public XmlHandler {
  public:
    SheetHandler(const SheetContext& context, const Limits& limits, Range& out)
        : context_(context), limits_(limits), out_(out) {}

    base::Result<void> start(std::string_view name, const Attributes& attributes) override {
        if (name == "row") return start_row(attributes);
        if (name == "dimension") return reserve_for(attributes.get("ref"));
        if (name == "c") return start_cell(attributes);
        // The elements below matter only inside a cell; elsewhere in the sheet the same names are
        // ignored.
        if (!in_cell_) return {};
        if (name == "v") {
            in_value_ = true;
        } else if (name == "is") {
            in_inline_ = true;
        } else if (name == "rPh") {
            ++phonetic_depth_;
        } else if (name == "t" && in_inline_ && phonetic_depth_ == 0) {
            // Text in t counts only within an inline string and outside phonetic guides; text from
            // several runs is appended to the same value.
            in_value_ = true;
        }
        return {};
    }

    base::Result<void> end(std::string_view name) override {
        if (name == "c") return end_cell();
        if (name == "v" || name == "t") {
            in_value_ = false;
        } else if (name == "is") {
            in_inline_ = false;
        } else if (name == "rPh") {
            --phonetic_depth_;
        }
        return {};
    }

    base::Result<void> text(std::string_view piece) override {
        if (!in_value_) return {};
        return value_.append(piece, limits_);
    }

  private:
    // The stated dimension is only a hint: memory reserved is not yet touched, and the cells
    // read are counted against the limit whatever it says.
    base::Result<void> reserve_for(std::optional<std::string_view> reference) {
        if (!reference) return {};
        const std::size_t colon = reference->find(':');
        // A dimension of a single cell has no colon and needs no reservation.
        if (colon == std::string_view::npos) return {};
        const auto first = parse_cell_position(reference->substr(0, colon));
        const auto last = parse_cell_position(reference->substr(colon + 1));
        if (!first || !last || last->row < first->row || last->column < first->column) return {};
        // "A1:C10" gives 10 rows times 3 columns, so 30 cells. The row count is widened first so
        // that the product is computed in 64 bits, and the reservation is then capped at
        // max_cells.
        const std::uint64_t cells =
            std::uint64_t{last->row - first->row + 1} * (last->column - first->column + 1);
        out_.cells.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cells, limits_.max_cells)));
        return {};
    }

    base::Result<void> start_row(const Attributes& attributes) {
        if (const auto number = attributes.get("r")) {
            const auto row = parse_row_number(*number);
            if (!row) return base::fail("row number `" + std::string(*number) + "` is outside the sheet");
            row_ = *row;
        } else {
            // A row without a number follows the one before it. The first row has none before it,
            // so rows_started_ makes it 0 instead of 1.
            row_ = rows_started_ ? row_ + 1 : 0;
        }
        rows_started_ = true;
        next_column_ = 0;
        return {};
    }

    base::Result<void> start_cell(const Attributes& attributes) {
        if (const auto reference = attributes.get("r")) {
            const auto position = parse_cell_position(*reference);
            if (!position)
                return base::fail("cell reference `" + std::string(*reference) + "` is outside the sheet");
            // A cell's own reference decides both row and column; the row counter is neither used
            // nor changed.
            position_ = *position;
        } else {
            if (next_column_ >= max_columns)
                return base::fail("a row has more cells than a sheet has columns");
            // After a cell in column 2, one without a reference goes to column 3. The check above
            // keeps the counted column below max_columns.
            position_ = CellPosition{row_, next_column_};
        }
        const auto type = cell_type(attributes.get("t"));
        if (!type) return base::fail("cell " + cell_position_text(position_) + " has an unknown type");
        type_ = *type;
        date_style_ = false;
        if (const auto style = attributes.get("s")) {
            const auto index = whole_number(*style);
            const auto* styles = context_.date_styles;
            // A missing table, a malformed index or one past the table leaves the cell a plain
            // number; a bad style doesn't fail the sheet.
            date_style_ = index && styles != nullptr && *index < styles->size() && (*styles)[*index];
        }
        // Pieces are appended, so text left from the previous cell would otherwise run into this
        // one.
        value_.clear();
        in_cell_ = true;
        return {};
    }

    base::Result<void> end_cell() {
        in_cell_ = in_value_ = in_inline_ = false;
        phonetic_depth_ = 0;
        // Advanced before the value is looked at, so an empty cell still takes up its column.
        next_column_ = position_.column + 1;
        auto cell = make_cell();
        if (!cell) return std::unexpected(cell.error());
        if (std::holds_alternative<Empty>(*cell)) return {};
        if (out_.cells.size() >= limits_.max_cells) return too_many_cells(limits_);
        out_.cells.push_back(PlacedCell{position_.row, position_.column, std::move(*cell)});
        return {};
    }

    // Empty text means different things by type: it stays text for inline and formula strings, is
    // no value for numbers and dates, and fails for booleans and shared strings.
    base::Result<Cell> make_cell() {
        // Refers to the collector's own text, so it must not be read after take().
        const std::string& text = value_.text();
        switch (type_) {
            case CellType::inline_string:
            case CellType::formula_string:
                return Cell(value_.take());
            case CellType::error:
                return Cell(ErrorValue{value_.take()});
            case CellType::date:
                if (text.empty()) return Cell(Empty{});
                // An ISO date is kept as the text it came in, without being parsed here.
                return Cell(IsoText{value_.take()});
            case CellType::shared_string:
                return shared_string(text);
            case CellType::boolean:
                if (text == "1" || text == "true") return Cell(true);
                if (text == "0" || text == "false") return Cell(false);
                return fail_value("a boolean (0 or 1)");
            case CellType::number:
                break;
        }
        if (text.empty()) return Cell(Empty{});
        const auto number = finite_number(text);
        if (!number) return fail_value("a number");
        if (!date_style_) return Cell(*number);
        const auto moment = date_from_serial(*number, context_.date_system);
        // A serial number that no date can show leaves the cell empty instead of failing the
        // sheet.
        if (!moment) return Cell(Empty{});
        return Cell(*moment);
    }

    base::Result<Cell> shared_string(const std::string& text) {
        const auto index = whole_number(text);
        const auto* strings = context_.shared_strings;
        // A missing table counts as zero strings, so every index fails the check below before the
        // null pointer could be used.
        const std::size_t count = strings == nullptr ? 0 : strings->size();
        if (!index || *index >= count)
            return base::fail("cell " + cell_position_text(position_) + " points at shared string `" + text +
                              "`, but the workbook has " + std::to_string(count));
        return Cell((*strings)[*index]);
    }

    std::unexpected<base::Error> fail_value(std::string_view expected) const {
        // Cut to 40 bytes so that a long cell value can't swell the message.
        std::string shown = value_.text().substr(0, 40);
        return base::fail("cell " + cell_position_text(position_) + " holds `" + shown + "` where " +
                          std::string(expected) + " is due");
    }

    const SheetContext& context_;
    const Limits& limits_;
    Range& out_;
    std::uint32_t row_ = 0;
    bool rows_started_ = false;
    // The column for the next cell without a reference, reset by each row.
    std::uint32_t next_column_ = 0;
    CellPosition position_;
    CellType type_ = CellType::number;
    bool date_style_ = false;
    bool in_cell_ = false;
    bool in_value_ = false;
    bool in_inline_ = false;
    int phonetic_depth_ = 0;
    TextCollector value_;
};

}  // namespace

base::Result<Range> read_sheet_part(const ZipArchive& archive, std::string_view part,
                                    const SheetContext& context, const Limits& limits) {
    Range range;
    SheetHandler handler(context, limits, range);
    if (auto read = read_xml_part(archive, part, handler, limits); !read)
        return std::unexpected(read.error());
    // Runs only after the whole part has been parsed; on an error the cells read so far are
    // dropped.
    settle_range(range);
    return range;
}

}  // namespace sheets
