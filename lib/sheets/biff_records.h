#pragma once
// The records of an xls workbook stream (BIFF8): a substream from its BOF record to its EOF
// record, each record with the CONTINUE records that carry it on, every length checked
// against the stream.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace sheets {

namespace biff {
inline constexpr std::uint16_t formula = 0x0006;
inline constexpr std::uint16_t eof = 0x000A;
inline constexpr std::uint16_t datemode = 0x0022;
inline constexpr std::uint16_t filepass = 0x002F;
inline constexpr std::uint16_t continue_record = 0x003C;
inline constexpr std::uint16_t boundsheet = 0x0085;
inline constexpr std::uint16_t mulrk = 0x00BD;
inline constexpr std::uint16_t rstring = 0x00D6;
inline constexpr std::uint16_t xf = 0x00E0;
inline constexpr std::uint16_t sst = 0x00FC;
inline constexpr std::uint16_t labelsst = 0x00FD;
inline constexpr std::uint16_t number = 0x0203;
inline constexpr std::uint16_t label = 0x0204;
inline constexpr std::uint16_t boolerr = 0x0205;
inline constexpr std::uint16_t string = 0x0207;
inline constexpr std::uint16_t rk = 0x027E;
inline constexpr std::uint16_t format = 0x041E;
inline constexpr std::uint16_t bof = 0x0809;
}  // namespace biff

struct BiffRecord {
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of its header in the stream
    std::string_view data;
    std::string_view continued;  // the CONTINUE records after it, headers included
};

// The data of the record, then that of each CONTINUE record after it.
std::vector<std::string_view> record_segments(const BiffRecord& record);

// "the xls workbook is damaged: the SST record at byte 1566: <cause>".
std::unexpected<base::Error> damaged_record(const BiffRecord& record, std::string_view cause);
// A record that holds fewer bytes than its type needs.
std::unexpected<base::Error> too_short(const BiffRecord& record, std::size_t bytes);

// Hands `visit` each record of the substream whose BOF record is at `offset` (`what` names it
// in messages: "the workbook", "sheet `Data`"), up to its EOF record and without the records of
// the substreams nested in it (charts embedded in a sheet). Workbooks of Excel 5 and 95
// (BIFF5) and encrypted ones are refused.
base::Result<void> visit_substream(std::string_view stream, std::size_t offset, std::string_view what,
                                   const std::function<base::Result<void>(const BiffRecord&)>& visit);

// "#DIV/0!" for the error code 0x07, and so on.
std::string biff_error_text(std::uint8_t code);

}  // namespace sheets
