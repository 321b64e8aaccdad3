#include "lib/sheets/biff_records.h"

#include <optional>

#include "lib/base/little_endian.h"

namespace sheets {
namespace {

using base::u16_at;
using base::u32_at;

constexpr std::uint16_t record_bof = 0x0809;
constexpr std::uint16_t record_eof = 0x000A;
constexpr std::uint16_t record_filepass = 0x002F;
constexpr std::uint16_t record_boundsheet = 0x0085;
constexpr std::uint16_t record_dimension = 0x0200;
constexpr std::uint16_t record_boolerr = 0x0205;
constexpr std::uint16_t record_formula = 0x0006;

struct Record {
    std::uint16_t type = 0;
    std::string_view data;
};

// Records one after another from an offset; a record cut off by the stream's end ends them.
class Records {
  public:
    Records(std::string_view stream, std::size_t at) : stream_(stream), at_(at) {}
    std::optional<Record> next() {
        if (at_ + 4 > stream_.size()) return std::nullopt;
        const std::uint16_t type = u16_at(stream_, at_);
        const std::uint16_t size = u16_at(stream_, at_ + 2);
        if (at_ + 4 + size > stream_.size()) return std::nullopt;
        Record record{type, stream_.substr(at_ + 4, size)};
        at_ += 4 + size;
        return record;
    }

  private:
    std::string_view stream_;
    std::size_t at_;
};

Cell flagged_value(std::uint8_t value, bool error) {
    if (error) return Cell(ErrorValue{biff_error_text(value)});
    return Cell(value != 0);
}

base::Result<void> read_sheet_records(std::string_view stream, std::size_t offset, std::uint64_t max_cells,
                                      BiffSheet& sheet) {
    Records records(stream, offset);
    auto first = records.next();
    if (!first || first->type != record_bof) return {};
    while (auto record = records.next()) {
        const std::string_view data = record->data;
        if (record->type == record_eof) return {};
        if (sheet.flagged.size() > max_cells)
            return base::fail("a sheet has more than " + std::to_string(max_cells) + " cells");
        if (record->type == record_dimension) {
            // BIFF8 counts rows in 32 bits, BIFF5 in 16.
            const bool wide = data.size() >= 14;
            if (data.size() < 10) continue;
            const std::uint64_t first_row = wide ? u32_at(data, 0) : u16_at(data, 0);
            const std::uint64_t end_row = wide ? u32_at(data, 4) : u16_at(data, 2);
            const std::uint64_t first_column = u16_at(data, wide ? 8 : 4);
            const std::uint64_t end_column = u16_at(data, wide ? 10 : 6);
            if (end_row > first_row && end_column > first_column)
                sheet.declared_cells = (end_row - first_row) * (end_column - first_column);
        } else if (record->type == record_boolerr && data.size() >= 8) {
            sheet.flagged[{u16_at(data, 0), u16_at(data, 2)}] =
                flagged_value(static_cast<std::uint8_t>(data[6]), data[7] != 0);
        } else if (record->type == record_formula && data.size() >= 14) {
            // A cached result that is not a number: 0xFFFF in its top bytes, its kind first.
            const std::string_view result = data.substr(6, 8);
            const auto kind = static_cast<std::uint8_t>(result[0]);
            if (u16_at(result, 6) == 0xFFFF && (kind == 1 || kind == 2))
                sheet.flagged[{u16_at(data, 0), u16_at(data, 2)}] =
                    flagged_value(static_cast<std::uint8_t>(result[2]), kind == 2);
        }
    }
    return {};
}

}  // namespace

std::string biff_error_text(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        case 0x2B:
            return "#GETTING_DATA";
        default:
            return "#ERROR(" + std::to_string(code) + ")";
    }
}

base::Result<std::vector<BiffSheet>> read_biff_sheets(std::string_view stream, std::uint64_t max_cells) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> places;  // offset and kind of each sheet
    Records globals(stream, 0);
    auto first = globals.next();
    if (!first || first->type != record_bof) return base::fail("not an xls workbook (no BIFF start record)");
    while (auto record = globals.next()) {
        if (record->type == record_eof) break;
        if (record->type == record_filepass) return base::fail("the workbook is encrypted");
        if (record->type == record_boundsheet && record->data.size() >= 6)
            places.emplace_back(u32_at(record->data, 0), static_cast<std::uint8_t>(record->data[5]));
    }
    std::vector<BiffSheet> sheets(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        sheets[i].kind = places[i].second;
        if (auto read = read_sheet_records(stream, places[i].first, max_cells, sheets[i]); !read)
            return std::unexpected(read.error());
    }
    return sheets;
}

}  // namespace sheets
