#include "lib/sheets/xls_globals.h"

#include <algorithm>
#include <unordered_map>

#include "lib/base/little_endian.h"
#include "lib/sheets/biff_records.h"
#include "lib/sheets/biff_strings.h"
#include "lib/sheets/number_format.h"

namespace sheets {
namespace {

using base::u16_at;
using base::u32_at;

constexpr std::size_t smallest_string = 3;  // a count, the flags and no characters

class GlobalsReader {
  public:
    explicit GlobalsReader(const Limits& limits) : limits_(limits) {}

    base::Result<void> visit(const BiffRecord& record) {
        switch (record.type) {
            case biff::boundsheet:
                return sheet(record);
            case biff::datemode:
                if (record.data.size() < 2) return too_short(record, 2);
                out_.date_system =
                    u16_at(record.data, 0) != 0 ? DateSystem::from_1904 : DateSystem::from_1900;
                return {};
            case biff::sst:
                return shared_strings(record);
            case biff::format:
                return format(record);
            case biff::xf:
                if (record.data.size() < 4) return too_short(record, 4);
                xf_formats_.push_back(u16_at(record.data, 2));
                return {};
            default:
                return {};
        }
    }

    // Formats may come after the cell formats that use them, so they are matched at the end;
    // a format the workbook defines replaces the built-in one of its number.
    XlsGlobals finish() {
        out_.date_formats.reserve(xf_formats_.size());
        for (const std::uint16_t id : xf_formats_) {
            const auto defined = date_codes_.find(id);
            out_.date_formats.push_back(defined != date_codes_.end() ? defined->second
                                                                     : is_builtin_date_format(id));
        }
        return std::move(out_);
    }

  private:
    base::Result<void> sheet(const BiffRecord& record) {
        if (record.data.size() < 6 + 2) return too_short(record, 6 + 2);
        RecordBytes name_bytes({record.data.substr(6)});
        auto name = read_biff_string(name_bytes, BiffStringForm::short_count, record, limits_);
        if (!name) return std::unexpected(name.error());
        out_.sheets.push_back(XlsSheetEntry{std::move(*name), u32_at(record.data, 0)});
        return {};
    }

    base::Result<void> format(const BiffRecord& record) {
        RecordBytes bytes(record_segments(record));
        const auto id = bytes.u16();
        if (!id) return too_short(record, 2);
        auto code = read_biff_string(bytes, BiffStringForm::plain, record, limits_);
        if (!code) return std::unexpected(code.error());
        date_codes_[*id] = is_date_format_code(*code);
        return {};
    }

    // The table goes on in CONTINUE records, and a string may be cut between two of them.
    base::Result<void> shared_strings(const BiffRecord& record) {
        RecordBytes bytes(record_segments(record));
        const std::size_t size = bytes.size();
        const auto total = bytes.u32();
        const auto unique = bytes.u32();
        if (!total || !unique) return too_short(record, 8);
        if (*unique > limits_.max_cells) return too_many_shared_strings(limits_);
        auto& strings = out_.shared_strings;
        strings.clear();
        strings.reserve(std::min<std::size_t>(*unique, size / smallest_string));
        // A table that holds fewer strings than it counts is read as far as it goes; a cell
        // that points past it fails.
        while (strings.size() < *unique && !bytes.at_end()) {
            auto text = read_biff_string(bytes, BiffStringForm::rich, record, limits_);
            if (!text) return std::unexpected(text.error());
            strings.push_back(std::move(*text));
        }
        return {};
    }

    const Limits& limits_;
    XlsGlobals out_;
    std::vector<std::uint16_t> xf_formats_;
    std::unordered_map<std::uint16_t, bool> date_codes_;
};

}  // namespace

base::Result<XlsGlobals> read_xls_globals(std::string_view stream, const Limits& limits) {
    GlobalsReader reader(limits);
    auto visited = visit_substream(stream, 0, "the workbook stream",
                                   [&](const BiffRecord& record) { return reader.visit(record); });
    if (!visited) return std::unexpected(visited.error());
    return reader.finish();
}

}  // namespace sheets
