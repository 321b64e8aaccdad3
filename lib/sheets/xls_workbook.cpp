// The xls side of Workbook: libfreexl reads the cells; our own look at the BIFF records first
// bounds what freexl will allocate and tells booleans and error values from numbers.

#include <freexl.h>

#include "lib/sheets/biff_records.h"
#include "lib/sheets/compound_file.h"
#include "lib/sheets/date_serial.h"
#include "lib/sheets/workbook.h"
#include "lib/sheets/workbook_file.h"

namespace sheets {
namespace {

std::string freexl_error_text(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return "the file can't be opened";
        case FREEXL_INSUFFICIENT_MEMORY:
            return "out of memory";
        case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
            return "no such sheet";
        case FREEXL_INVALID_CHARACTER:
            return "a text isn't valid in the workbook's character set";
        case FREEXL_UNSUPPORTED_CHARSET:
            return "the workbook's character set is not supported";
        case FREEXL_BIFF_UNSELECTED_SHEET:
        case FREEXL_ILLEGAL_CELL_ROW_COL:
        case FREEXL_NULL_HANDLE:
        case FREEXL_INVALID_HANDLE:
        case FREEXL_NULL_ARGUMENT:
        case FREEXL_INVALID_INFO_ARG:
            return "the reader was used wrongly (freexl error " + std::to_string(code) + ")";
        default:
            return "the workbook is damaged (freexl error " + std::to_string(code) + ")";
    }
}

std::unexpected<base::Error> freexl_failure(std::string_view doing, int code) {
    return base::fail("can't " + std::string(doing) + ": " + freexl_error_text(code));
}

class XlsWorkbook : public Workbook {
  public:
    explicit XlsWorkbook(const Limits& limits) : limits_(limits) {}
    ~XlsWorkbook() override {
        if (handle_ != nullptr) freexl_close(handle_);
    }

    base::Result<void> open(const std::filesystem::path& path) {
        auto bytes = read_workbook_file(path, limits_);
        if (!bytes) return std::unexpected(bytes.error());
        auto stream = read_compound_stream(*bytes, u"Workbook");
        if (!stream) stream = read_compound_stream(*bytes, u"Book");
        if (!stream) return std::unexpected(stream.error());
        auto biff = read_biff_sheets(*stream, limits_.max_cells);
        if (!biff) return std::unexpected(biff.error());
        for (const auto& sheet : *biff) {
            if (sheet.declared_cells > limits_.max_cells)
                return base::fail("a sheet declares " + std::to_string(sheet.declared_cells) +
                                  " cells, more than the limit of " + std::to_string(limits_.max_cells));
        }
        if (const int code = freexl_open(path.c_str(), &handle_); code != FREEXL_OK) {
            handle_ = nullptr;
            return freexl_failure("open the workbook", code);
        }
        if (auto names = read_sheet_names(); !names) return names;
        return match_sheets(std::move(*biff));
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    base::Result<Range> read_range(std::size_t sheet) override {
        if (sheet >= names_.size())
            return base::fail("the workbook has no sheet at position " + std::to_string(sheet + 1));
        if (const int code = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(sheet));
            code != FREEXL_OK)
            return freexl_failure("read sheet `" + names_[sheet] + "`", code);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (const int code = freexl_worksheet_dimensions(handle_, &rows, &columns); code != FREEXL_OK)
            return freexl_failure("read sheet `" + names_[sheet] + "`", code);
        Range range;
        const auto& flagged = sheets_[sheet].flagged;
        for (unsigned int row = 0; row < rows; ++row) {
            for (unsigned short column = 0; column < columns; ++column) {
                auto cell = read_cell(row, column, flagged);
                if (!cell) return std::unexpected(cell.error());
                if (std::holds_alternative<Empty>(*cell)) continue;
                if (range.cells.size() >= limits_.max_cells)
                    return base::fail("the sheet has more than " + std::to_string(limits_.max_cells) +
                                      " cells");
                range.cells.push_back(PlacedCell{row, column, std::move(*cell)});
            }
        }
        settle_range(range);
        return range;
    }

  private:
    base::Result<void> read_sheet_names() {
        unsigned int count = 0;
        if (const int code = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count); code != FREEXL_OK)
            return freexl_failure("read the sheet names", code);
        unsigned int mode = FREEXL_BIFF_DATEMODE_1900;
        if (const int code = freexl_get_info(handle_, FREEXL_BIFF_DATEMODE, &mode); code != FREEXL_OK)
            return freexl_failure("read the date system", code);
        date_system_ = mode == FREEXL_BIFF_DATEMODE_1904 ? DateSystem::from_1904 : DateSystem::from_1900;
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (const int code = freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name);
                code != FREEXL_OK)
                return freexl_failure("read the sheet names", code);
            names_.emplace_back(name == nullptr ? "" : name);
        }
        return {};
    }

    // freexl's sheets are the workbook's sheets, or its worksheets alone.
    base::Result<void> match_sheets(std::vector<BiffSheet> biff) {
        if (biff.size() != names_.size()) std::erase_if(biff, [](const BiffSheet& s) { return s.kind != 0; });
        if (biff.size() != names_.size()) return base::fail("the workbook's sheet list is damaged");
        sheets_ = std::move(biff);
        return {};
    }

    base::Result<Cell> read_cell(
        unsigned int row, unsigned short column,
        const std::map<std::pair<std::uint32_t, std::uint32_t>, Cell>& flagged) const {
        if (const auto found = flagged.find({row, column}); found != flagged.end()) return found->second;
        FreeXL_CellValue value;
        if (const int code = freexl_get_cell_value(handle_, row, column, &value); code != FREEXL_OK)
            return freexl_failure("read a cell", code);
        switch (value.type) {
            case FREEXL_CELL_INT:
                return Cell(static_cast<std::int64_t>(value.value.int_value));
            case FREEXL_CELL_DOUBLE:
                return Cell(value.value.double_value);
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                return Cell(std::string(value.value.text_value == nullptr ? "" : value.value.text_value));
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const auto moment = date_from_text(
                    value.value.text_value == nullptr ? "" : value.value.text_value, date_system_);
                if (!moment) return Cell(Empty{});
                return Cell(*moment);
            }
            default:
                return Cell(Empty{});
        }
    }

    Limits limits_;
    const void* handle_ = nullptr;
    std::vector<std::string> names_;
    std::vector<BiffSheet> sheets_;
    DateSystem date_system_ = DateSystem::from_1900;
};

}  // namespace

base::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path, const Limits& limits) {
    auto workbook = std::make_unique<XlsWorkbook>(limits);
    if (auto open = workbook->open(path); !open) return std::unexpected(open.error());
    return workbook;
}

}  // namespace sheets
