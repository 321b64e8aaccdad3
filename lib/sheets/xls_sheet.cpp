/*
 * Turns the records of one xls sheet substream into placed cells. visit_substream hands each
 * record to SheetReader::visit, which checks its size, decodes it by type and passes the value
 * through put, where empty values are dropped and the cell limit is enforced. Numbers pass through
 * number or rk, so that cells with a date format become dates. A formula with a text result spans
 * two records: the first leaves its place pending and a later STRING record fills it, so records
 * must arrive in stream order. The first error ends the read and the range is settled only after a
 * complete one.
 */
#include "lib/sheets/xls_sheet.h"

#include <bit>
#include <cmath>
#include <optional>

#include "lib/base/little_endian.h"
#include "lib/sheets/biff_records.h"
#include "lib/sheets/biff_strings.h"
#include "lib/sheets/cell_reference.h"

namespace sheets {
namespace {

using base::u16_at;
using base::u32_at;

constexpr std::size_t cell_header_bytes = 6;  // row, column, cell format
constexpr std::size_t rk_cell_bytes = 6;      // a cell format and an RK number, in MULRK
// Stands in the top two bytes of a formula result that isn't a number. Those bits read as a double
// would be a NaN, so no finite number collides with the mark.
constexpr std::uint16_t special_result = 0xFFFF;

// A cached formula result that is not a number: its kind in the first byte.
enum class FormulaResult : std::uint8_t { string = 0, boolean = 1, error = 2, empty_string = 3 };

// Wider than the 16-bit fields it is read from, so adding a cell's index to the first column of a
// MULRK record can't wrap.
struct Place {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// Reads four bytes unchecked, so callers check the record's size first.
Place place_of(std::string_view data) { return {u16_at(data, 0), u16_at(data, 2)}; }

std::string place_text(Place place) { return cell_position_text({place.row, place.column}); }

// An RK number: 30 bits of a signed integer or of the top of a double, perhaps divided by 100.
struct RkNumber {
    // When set, integer holds the value and number is unused; otherwise it is the other way round.
    bool whole = false;
    std::int64_t integer = 0;
    double number = 0;
};

// Bit 0 asks for a division by 100 and bit 1 marks an integer in the upper 30 bits. 49383 is 12345
// * 4 + 3, so both bits are set and the result is 12345 / 100.0 = 123.45; 49382 has only bit 1 set
// and gives the whole number 12345.
RkNumber decode_rk(std::uint32_t rk) {
    const bool hundredths = (rk & 0x01) != 0;
    if ((rk & 0x02) != 0) {
        // The cast comes before the shift so that the sign bit is carried down and negative
        // integers stay negative.
        const std::int32_t integer = static_cast<std::int32_t>(rk) >> 2;
        if (!hundredths) return {true, integer, 0};
        return {false, 0, integer / 100.0};
    }
    // The two flag bits are masked off and the rest becomes the upper half of a double whose lower
    // half is zero: 0x3FF00000 gives 1.0, and 0x3FF00001 gives 0.01 after the division.
    const double number = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFC} << 32);
    return {false, 0, hundredths ? number / 100 : number};
}

// Holds references only, so the globals, limits and range must outlive it. One reader serves one
// sheet, since the pending formula cell carries over between records.
class SheetReader {
  public:
    SheetReader(const XlsGlobals& globals, const Limits& limits, Range& out)
        : globals_(globals), limits_(limits), out_(out) {}

    base::Result<void> visit(const BiffRecord& record) {
        switch (record.type) {
            case biff::labelsst:
                return shared_string(record);
            case biff::label:
            case biff::rstring:
                return label(record);
            case biff::number:
                if (record.data.size() < cell_header_bytes + 8)
                    return too_short(record, cell_header_bytes + 8);
                return number(record, place_of(record.data), u16_at(record.data, 4),
                              std::bit_cast<double>(base::u64_at(record.data, 6)));
            case biff::rk:
                if (record.data.size() < cell_header_bytes + 4)
                    return too_short(record, cell_header_bytes + 4);
                return rk(record, place_of(record.data), u16_at(record.data, 4), u32_at(record.data, 6));
            case biff::mulrk:
                return multiple_rk(record);
            case biff::boolerr:
                return boolean_or_error(record);
            case biff::formula:
                return formula(record);
            case biff::string:
                return formula_string(record);
            default:
                // Other record types are skipped without touching the pending formula cell, so
                // they may stand between a formula and its STRING record.
                return {};
        }
    }

  private:
    bool is_date_format(std::uint16_t xf) const {
        // A cell format index past the table counts as a plain number format, not as an error.
        return xf < globals_.date_formats.size() && globals_.date_formats[xf];
    }

    base::Result<void> put(Place place, Cell value) {
        // A new cell value ends the wait for a formula's text, even when the value is empty.
        // Without this a later STRING record would be placed in an older formula's cell.
        pending_string_.reset();
        if (std::holds_alternative<Empty>(value)) return {};
        // Checked after empty values are dropped, so only stored cells count towards the limit.
        if (out_.cells.size() >= limits_.max_cells) return too_many_cells(limits_);
        out_.cells.push_back(PlacedCell{place.row, place.column, std::move(value)});
        return {};
    }

    // A number shown with a date format is a date; one no date can show is no value.
    base::Result<void> number(const BiffRecord& record, Place place, std::uint16_t xf, double value) {
        // Comes before the date test, so an infinity or NaN fails whatever the cell's format is.
        if (!std::isfinite(value))
            return damaged_record(record, "cell " + place_text(place) + " holds a number that isn't finite");
        if (!is_date_format(xf)) return put(place, Cell(value));
        const auto moment = date_from_serial(value, globals_.date_system);
        if (!moment) return put(place, Cell(Empty{}));
        return put(place, Cell(*moment));
    }

    base::Result<void> rk(const BiffRecord& record, Place place, std::uint16_t xf, std::uint32_t bits) {
        const RkNumber value = decode_rk(bits);
        // Whole numbers stay integers unless a date format applies; a date serial goes on as a
        // double because number does the date conversion.
        if (value.whole && !is_date_format(xf)) return put(place, Cell(value.integer));
        return number(record, place, xf, value.whole ? static_cast<double>(value.integer) : value.number);
    }

    // One row of adjacent cells: row and first column (4 bytes), 6 bytes per cell, then the last
    // column (2 bytes). A record of 24 bytes holds (24 - 4 - 2) / 6 = 3 cells; if the first column
    // is 2, the last must be 4.
    base::Result<void> multiple_rk(const BiffRecord& record) {
        const std::string_view data = record.data;
        // The minimum is tested first because the subtraction is unsigned and would wrap on a
        // shorter record.
        if (data.size() < 4 + 2 || (data.size() - 4 - 2) % rk_cell_bytes != 0)
            return damaged_record(record, "its size doesn't fit whole cells");
        const std::size_t count = (data.size() - 4 - 2) / rk_cell_bytes;
        const Place first = place_of(data);
        if (u16_at(data, data.size() - 2) != first.column + count - 1)
            return damaged_record(record, "its last column doesn't match its cells");
        for (std::size_t i = 0; i < count; ++i) {
            // With a first column of 2, the cell at i = 1 starts at byte 10 and goes to column 3.
            const std::size_t at = 4 + i * rk_cell_bytes;
            const Place place{first.row, static_cast<std::uint32_t>(first.column + i)};
            if (auto put = rk(record, place, u16_at(data, at), u32_at(data, at + 2)); !put) return put;
        }
        return {};
    }

    base::Result<void> shared_string(const BiffRecord& record) {
        if (record.data.size() < cell_header_bytes + 4) return too_short(record, cell_header_bytes + 4);
        const Place place = place_of(record.data);
        const std::uint32_t index = u32_at(record.data, 6);
        const auto& strings = globals_.shared_strings;
        // The globals may hold fewer strings than the workbook's own count states, so the index is
        // compared with the strings really read.
        if (index >= strings.size())
            return damaged_record(record, "cell " + place_text(place) + " points at shared string " +
                                              std::to_string(index) + ", but the workbook has " +
                                              std::to_string(strings.size()));
        return put(place, Cell(strings[index]));
    }

    base::Result<void> label(const BiffRecord& record) {
        if (record.data.size() < cell_header_bytes) return too_short(record, cell_header_bytes);
        // The text may run on into further segments of the record, so it is read through
        // RecordBytes; the fixed header is taken from the record's own data, which the size check
        // covers.
        RecordBytes bytes(record_segments(record));
        bytes.skip(cell_header_bytes);
        auto text = read_biff_string(bytes, BiffStringForm::plain, record, limits_);
        if (!text) return std::unexpected(text.error());
        return put(place_of(record.data), Cell(std::move(*text)));
    }

    base::Result<void> boolean_or_error(const BiffRecord& record) {
        if (record.data.size() < cell_header_bytes + 2) return too_short(record, cell_header_bytes + 2);
        const auto value = static_cast<std::uint8_t>(record.data[6]);
        // Byte 7 tells what byte 6 means: nonzero makes it an error code, zero makes it a boolean.
        if (record.data[7] != 0) return put(place_of(record.data), Cell(ErrorValue{biff_error_text(value)}));
        return put(place_of(record.data), Cell(value != 0));
    }

    // The cached result of a formula: a number, or a kind and a value; a text result follows
    // in a STRING record.
    base::Result<void> formula(const BiffRecord& record) {
        if (record.data.size() < cell_header_bytes + 8) return too_short(record, cell_header_bytes + 8);
        const Place place = place_of(record.data);
        const std::string_view result = record.data.substr(cell_header_bytes, 8);
        // The result is eight bytes. Unless its last two are the mark, all eight are a double;
        // otherwise byte 0 is the kind and byte 2 the boolean or error code.
        if (u16_at(result, 6) != special_result)
            return number(record, place, u16_at(record.data, 4),
                          std::bit_cast<double>(base::u64_at(result, 0)));
        const auto value = static_cast<std::uint8_t>(result[2]);
        switch (static_cast<FormulaResult>(result[0])) {
            case FormulaResult::string:
                // Nothing is stored yet. If no STRING record comes before the next cell value,
                // this cell stays out of the range.
                pending_string_ = place;
                return {};
            case FormulaResult::boolean:
                return put(place, Cell(value != 0));
            case FormulaResult::error:
                return put(place, Cell(ErrorValue{biff_error_text(value)}));
            case FormulaResult::empty_string:
                // Stored at once as empty text, without waiting for a STRING record; it is a text
                // cell, not an empty one.
                return put(place, Cell(std::string()));
        }
        // Reached by kinds without a case, such as 4; the enum's fixed underlying type lets it
        // hold any byte.
        return damaged_record(record, "cell " + place_text(place) + " has a cached result of unknown kind " +
                                          std::to_string(static_cast<std::uint8_t>(result[0])));
    }

    // A STRING record that follows no formula with a text result belongs to no cell.
    base::Result<void> formula_string(const BiffRecord& record) {
        if (!pending_string_) return {};
        RecordBytes bytes(record_segments(record));
        auto text = read_biff_string(bytes, BiffStringForm::plain, record, limits_);
        if (!text) return std::unexpected(text.error());
        // The place is passed by value, so put can reset pending_string_ and still use it. A
        // second STRING record then finds nothing pending and is ignored.
        return put(*pending_string_, Cell(std::move(*text)));
    }

    const XlsGlobals& globals_;
    const Limits& limits_;
    Range& out_;
    std::optional<Place> pending_string_;  // the formula cell whose text the next STRING record holds
};

}  // namespace

base::Result<Range> read_xls_sheet(std::string_view stream, const XlsSheetEntry& sheet,
                                   const XlsGlobals& globals, const Limits& limits) {
    Range range;
    SheetReader reader(globals, limits, range);
    auto visited = visit_substream(stream, sheet.offset, "sheet `" + sheet.name + "`",
                                   [&](const BiffRecord& record) { return reader.visit(record); });
    if (!visited) return std::unexpected(visited.error());
    // Runs once all records are in; a failed read returns earlier and drops the cells gathered so
    // far.
    settle_range(range);
    return range;
}

}  // namespace sheets
