// libFuzzer target for the xls reader. Input that starts like a compound file is read as one;
// input that starts with a BOF record is the workbook stream, put in a well-formed compound
// file; any other input is cut after as many bytes as its first two give into the globals
// records and the cell records of one sheet, which go into a workbook stream with the sheet's
// offset right, so that mutations reach the BIFF readers instead of breaking the container or
// the offsets. Small limits keep the time on structure rather than size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/little_endian.h"
#include "lib/sheets/fuzz/read_workbook.h"
#include "lib/sheets/tests/xls_writer.h"

namespace {

std::string compound_file_of(std::string_view input) {
    if (input.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return std::string(input);
    if (input.starts_with("\x09\x08")) return sheets::testing::xls_file(std::string(input));
    if (input.size() < 2) return sheets::testing::xls_file("");
    const std::size_t split = base::u16_at(input, 0);
    input.remove_prefix(2);
    const std::string globals(input.substr(0, split));
    const std::string cells(split < input.size() ? input.substr(split) : std::string_view());
    return sheets::testing::xls_file(sheets::testing::xls_stream(globals, {{u"S", cells}}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = compound_file_of(std::string_view(reinterpret_cast<const char*>(data), size));
    sheets::fuzzing::read_every_sheet(sheets::open_xls_bytes(bytes, sheets::fuzzing::small_limits()));
    return 0;
}
