// libFuzzer target for the xlsx reader. Input that starts like a zip archive is read as a
// package; any other input is cut at NUL bytes into a sheet, a shared string table and a styles
// part, which are stored uncompressed in a package with a fixed workbook, so that mutations
// reach the XML readers instead of breaking a checksum. Small limits keep the time on
// structure rather than size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/sheets/fuzz/read_workbook.h"
#include "lib/zip/tests/zip_writer.h"

namespace {

constexpr const char* fixed_parts[][2] = {
    {"_rels/.rels",
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
    {"xl/workbook.xml",
     R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904="0"/><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
    {"xl/_rels/workbook.xml.rels",
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
};
constexpr const char* fuzzed_parts[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"};

// The package as bytes, its parts stored without compression.
std::string package_of(std::string_view input) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t end = input.find('\0');
        parts.emplace_back(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    std::vector<zip::testing::WrittenEntry> entries;
    for (const auto& [name, text] : fixed_parts)
        entries.push_back({.name = name, .data = text, .deflate = false});
    for (std::size_t i = 0; i < 3; ++i)
        entries.push_back({.name = fuzzed_parts[i], .data = std::move(parts[i]), .deflate = false});
    return zip::testing::write_zip(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string bytes = input.starts_with("PK\x03\x04") ? std::string(input) : package_of(input);
    sheets::fuzzing::read_every_sheet(sheets::open_xlsx_bytes(bytes, sheets::fuzzing::small_limits()));
    return 0;
}
