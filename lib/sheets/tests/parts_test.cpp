// The small pieces of the workbook readers: date serials, number formats, cell references
// and part names.

#include <gtest/gtest.h>

#include "lib/sheets/cell_reference.h"
#include "lib/sheets/date_serial.h"
#include "lib/sheets/number_format.h"
#include "lib/sheets/xlsx_package.h"

namespace sheets {
namespace {

// Joins both fields in one string, with "none" for a refused serial, so that one comparison covers
// the whole result.
std::string serial_text(double serial, DateSystem system) {
    const auto moment = date_from_serial(serial, system);
    if (!moment) return "none";
    return std::to_string(moment->days) + "+" + std::to_string(moment->millisecond);
}

TEST(SheetParts, DateSerialsInBothSystems) {
    constexpr auto d1900 = DateSystem::from_1900;
    constexpr auto d1904 = DateSystem::from_1904;
    EXPECT_EQ(serial_text(1, d1900), "-25567+0");   // 1900-01-01
    EXPECT_EQ(serial_text(59, d1900), "-25509+0");  // 1900-02-28
    EXPECT_EQ(serial_text(60, d1900), "none");      // 1900-02-29 never was
    EXPECT_EQ(serial_text(61, d1900), "-25508+0");  // 1900-03-01
    // Below 1 a serial is a time on day 0, 1899-12-31 in this system, and half a day is 43200000
    // ms.
    EXPECT_EQ(serial_text(0.5, d1900), "-25568+43200000");
    EXPECT_EQ(serial_text(25569, d1900), "0+0");                 // 1970-01-01
    EXPECT_EQ(serial_text(45322.9999999999, d1900), "19754+0");  // rounds up into the next day
    // The last day accepted is 2958465 - 25569 = 2932896; the next serial is the bound itself and
    // is refused.
    EXPECT_EQ(serial_text(2958465, d1900), "2932896+0");         // 9999-12-31
    EXPECT_EQ(serial_text(2958466, d1900), "none");
    EXPECT_EQ(serial_text(-1, d1900), "none");
    EXPECT_EQ(serial_text(0, d1904), "-24107+0");  // 1904-01-01
    EXPECT_EQ(serial_text(24107, d1904), "0+0");
    // The range check has to come before the conversion to a 64-bit integer, which this value
    // would overflow.
    EXPECT_EQ(serial_text(1e300, d1904), "none");
}

TEST(SheetParts, DateFormats) {
    // These are the first and last ids of each accepted range; most ids in the list below lie
    // right next to an end.
    for (const std::uint32_t id : {14u, 22u, 27u, 36u, 45u, 47u, 50u, 58u})
        EXPECT_TRUE(is_builtin_date_format(id));
    for (const std::uint32_t id : {0u, 1u, 13u, 23u, 37u, 44u, 48u, 49u, 59u, 164u})
        EXPECT_FALSE(is_builtin_date_format(id));
    for (const char* code :
         {"yyyy-mm-dd", "d/m/yy", "h:mm AM/PM", "[h]:mm:ss", "[$-409]mmm", "\"at\" hh", "[ss]"})
        EXPECT_TRUE(is_date_format_code(code)) << code;
    // The date letters here are quoted, bracketed or escaped, and General and 0.00E+00 have none.
    for (const char* code :
         {"General", "0.00", "#,##0 \"days\"", "[Red]0.0", "0.00E+00", "\\d0", "_m0", "@", ""})
        EXPECT_FALSE(is_date_format_code(code)) << code;
}

TEST(SheetParts, CellReferencesAndPartNames) {
    EXPECT_EQ(parse_cell_position("A1"), (CellPosition{0, 0}));
    // Column letters count in base 26 from A = 1, less one for the zero base: AB is 1 * 26 + 2 - 1
    // = 27.
    EXPECT_EQ(parse_cell_position("AB12"), (CellPosition{11, 27}));
    EXPECT_EQ(parse_cell_position("XFD1048576"), (CellPosition{1048575, 16383}));
    // XFE1 and A1048577 lie one past the last column and the last row.
    for (const char* bad : {"", "A", "1", "a1", "A0", "A01", "XFE1", "A1048577", "AAAA1", "$A$1", "A1 "})
        EXPECT_FALSE(parse_cell_position(bad)) << bad;
    EXPECT_EQ(cell_position_text({0, 0}), "A1");
    EXPECT_EQ(cell_position_text({11, 27}), "AB12");
    EXPECT_EQ(cell_position_text({0, 16383}), "XFD1");

    // A target is resolved from the folder of its source part, and a leading slash starts at the
    // package root instead.
    EXPECT_EQ(resolve_part("xl/workbook.xml", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(resolve_part("xl/workbook.xml", "/xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(resolve_part("xl/workbook.xml", "../customXml/item.xml"), "customXml/item.xml");
    // More steps up than there are folders stop at the root.
    EXPECT_EQ(resolve_part("xl/workbook.xml", "../../../x.xml"), "x.xml");
    EXPECT_EQ(resolve_part("", "xl/./workbook.xml"), "xl/workbook.xml");
}

}  // namespace
}  // namespace sheets
