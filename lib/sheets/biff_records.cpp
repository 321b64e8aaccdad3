/*
 * Walks the records of an xls workbook stream and passes those of one substream to a callback.
 * visit_substream checks the BOF record at the given offset, then draws records from Records until
 * the matching EOF. Records checks that each record fits in the stream and gathers the CONTINUE
 * records behind it as one span, which record_segments can later cut into pieces. Those pieces are
 * views, so the bytes behind them must outlive them. Failures come back as error results that say
 * where the damage is.
 */
#include "lib/sheets/biff_records.h"

#include <cstdio>
#include <optional>

#include "lib/base/little_endian.h"

namespace sheets {
namespace {

using base::u16_at;

constexpr std::uint16_t biff8_version = 0x0600;
constexpr std::uint16_t biff5_version = 0x0500;

std::string hex_text(std::uint16_t value) {
    // Holds `0x`, four digits and the terminating zero, 7 bytes in all; a 16-bit value never needs
    // more digits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", value);
    return hex;
}

std::string record_name(std::uint16_t type) {
    switch (type) {
        case biff::formula:
            return "FORMULA";
        case biff::boundsheet:
            return "BOUNDSHEET";
        case biff::mulrk:
            return "MULRK";
        case biff::rstring:
            return "RSTRING";
        case biff::xf:
            return "XF";
        case biff::sst:
            return "SST";
        case biff::labelsst:
            return "LABELSST";
        case biff::number:
            return "NUMBER";
        case biff::label:
            return "LABEL";
        case biff::boolerr:
            return "BOOLERR";
        case biff::string:
            return "STRING";
        case biff::rk:
            return "RK";
        case biff::format:
            return "FORMAT";
        case biff::bof:
            return "BOF";
        default:
            return hex_text(type);
    }
}

std::unexpected<base::Error> damaged(std::string_view what) {
    return base::fail("the xls workbook is damaged: " + std::string(what));
}

// Records one after another from an offset, each taking the CONTINUE records after it along.
class Records {
  public:
    Records(std::string_view stream, std::size_t at) : stream_(stream), at_(at) {}

    // Nothing at the end of the stream.
    base::Result<std::optional<BiffRecord>> next() {
        // Only the exact end counts as finished. One to three bytes left over can't hold a header,
        // so they are reported as damage below.
        if (at_ == stream_.size()) return std::nullopt;
        BiffRecord record;
        record.offset = at_;
        if (!fits(at_))
            return damaged("the record at byte " + std::to_string(at_) +
                           " runs past the end of the workbook stream");
        record.type = u16_at(stream_, at_);
        // A record starts with a 4-byte header, two bytes of type and two of data size, and the
        // data follows it.
        record.data = stream_.substr(at_ + 4, u16_at(stream_, at_ + 2));
        at_ += 4 + record.data.size();
        const std::size_t continued = at_;
        // Takes whole CONTINUE records only. One that runs past the end stops the loop, and the
        // next call reports it as damage.
        while (fits(at_) && u16_at(stream_, at_) == biff::continue_record)
            at_ += 4 + u16_at(stream_, at_ + 2);
        // The span keeps the 4-byte headers, because record_segments needs the sizes in them.
        record.continued = stream_.substr(continued, at_ - continued);
        return record;
    }

  private:
    // Whether a whole record starts at `at`.
    bool fits(std::size_t at) const {
        // The order of the tests matters: each unsigned subtraction is made only once it can't
        // wrap, and the size at `at + 2` is read only when the header is known to be there. With
        // 10 bytes left, a data size of up to 6 fits.
        return at <= stream_.size() && stream_.size() - at >= 4 &&
               stream_.size() - at - 4 >= u16_at(stream_, at + 2);
    }

    std::string_view stream_;
    std::size_t at_;
};

base::Result<void> check_bof(const BiffRecord& record, std::string_view what) {
    // The size test also guards the read of the version from the first two data bytes.
    if (record.type != biff::bof || record.data.size() < 4)
        return damaged(std::string(what) + " doesn't start with a BOF record");
    const std::uint16_t version = u16_at(record.data, 0);
    if (version == biff8_version) return {};
    if (version == biff5_version)
        return base::fail(
            "the workbook is in the Excel 5.0/95 format (BIFF5), which this reader doesn't read: save it "
            "as an Excel 97-2003 workbook or as xlsx");
    return base::fail("the workbook is in an xls format this reader doesn't know (BIFF version " +
                      hex_text(version) + "): save it as an Excel 97-2003 workbook or as xlsx");
}

}  // namespace

// Gives the record's own data first, then the data of each CONTINUE record without its header. The
// pieces aren't joined, so a caller can tell where one record's data ends and the next begins.
std::vector<std::string_view> record_segments(const BiffRecord& record) {
    std::vector<std::string_view> segments{record.data};
    // The records were checked when they were read.
    for (std::string_view rest = record.continued; rest.size() >= 4;) {
        // next() let only whole records into the span, so 4 + size never exceeds what is left of
        // it.
        const std::size_t size = u16_at(rest, 2);
        segments.push_back(rest.substr(4, size));
        rest.remove_prefix(4 + size);
    }
    return segments;
}

std::unexpected<base::Error> damaged_record(const BiffRecord& record, std::string_view cause) {
    return damaged("the " + record_name(record.type) + " record at byte " + std::to_string(record.offset) +
                   ": " + std::string(cause));
}

// Only builds the error; the caller has compared the sizes. For a FORMAT record at byte 512 and
// `bytes` 5 the text ends in "the FORMAT record at byte 512: it is shorter than 5 bytes".
std::unexpected<base::Error> too_short(const BiffRecord& record, std::size_t bytes) {
    return damaged_record(record, "it is shorter than " + std::to_string(bytes) + " bytes");
}

// Calls `visit` for the records between the BOF at `offset` and its EOF, without those two. The
// first error, from reading or from `visit`, ends the walk and is returned.
base::Result<void> visit_substream(std::string_view stream, std::size_t offset, std::string_view what,
                                   const std::function<base::Result<void>(const BiffRecord&)>& visit) {
    // An offset equal to the stream's size passes this test and is refused below, where next()
    // finds no record.
    if (offset > stream.size())
        return damaged(std::string(what) + " starts past the end of the workbook stream");
    Records records(stream, offset);
    auto first = records.next();
    if (!first) return std::unexpected(first.error());
    if (!*first) return damaged(std::string(what) + " doesn't start with a BOF record");
    if (auto checked = check_bof(**first, what); !checked) return checked;
    // Counts the substreams open inside this one. Their records are read but not visited, and
    // their EOF records only lower the count, so the walk ends at the EOF that belongs to the
    // first BOF.
    std::size_t nested = 0;
    while (true) {
        auto record = records.next();
        if (!record) return std::unexpected(record.error());
        // A stream that ends without its EOF record has given all it holds.
        if (!*record) return {};
        const BiffRecord& r = **record;
        if (r.type == biff::bof) {
            ++nested;
        } else if (r.type == biff::eof) {
            if (nested == 0) return {};
            --nested;
        } else if (nested == 0) {
            // Tested before `visit` is called, so the callback gets neither this record nor those
            // after it; records ahead of it have been visited already.
            if (r.type == biff::filepass)
                return base::fail(
                    "the workbook is encrypted (it needs a password to open), which this reader can't read: "
                    "save it without the password");
            if (auto visited = visit(r); !visited) return visited;
        }
    }
}

// Gives the text shown for an error code. A code outside the list keeps its value in decimal, so
// 0x30 becomes #ERROR(48).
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

}  // namespace sheets
