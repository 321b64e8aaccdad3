// The xls reader on workbooks written by xlwt, in both date systems.

#include <fstream>

#include "lib/sheets/tests/workbook_fixture.h"

namespace sheets {
namespace {

using testing::fixture;
using testing::read_sheet;

// freexl gives whole numbers where xlwt stored them so; booleans and error values come from
// the BIFF records themselves. Row 3 is empty, and the styled blanks in rows 9 and 12 are no
// part of the used range.
constexpr const char* xlwt_data = R"(range A1:G5
A1 text "name"
B1 text "count"
C1 text "price"
D1 text "flag"
E1 text "day"
F1 text "when"
G1 text "check"
A2 text "Berlin"
B2 whole 3
C2 number 2.5
D2 boolean true
E2 date 19753+0ms
F2 date 19753+37800000ms
G2 error #DIV/0!
A4 text "Österreich"
B4 number 1e+20
C4 whole 3
D4 boolean false
E4 date 19782+0ms
F4 date 19782+0ms
G4 error #N/A
A5 text "merged"
C5 number -12.25
)";

TEST(Xls, ReadsEveryCellKindInBothDateSystems) {
    for (const char* name : {"values.xls", "date1904.xls"}) {
        auto workbook = open_workbook(fixture(name));
        ASSERT_TRUE(workbook) << name << ": " << workbook.error().message;
        EXPECT_EQ(testing::sheet_names(**workbook), "Data, Notes");
        EXPECT_EQ(read_sheet(std::move(workbook)), xlwt_data) << name;
    }
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xls")), 1),
              "range B2:C3\nB2 text \"topic\"\nC2 text \"text\"\nB3 text \"a\"\nC3 text \"first\"\n");
}

TEST(Xls, DamagedFilesAndLimits) {
    const auto folder = std::filesystem::temp_directory_path() / ("kiv-xls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "text.xls") << "code,name\n";
    EXPECT_EQ(read_sheet(open_workbook(folder / "text.xls")),
              "error: not an xls workbook (no compound file signature)");
    std::ifstream whole(fixture("values.xls"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    std::ofstream(folder / "cut.xls", std::ios::binary) << bytes.substr(0, 1024);
    EXPECT_EQ(read_sheet(open_workbook(folder / "cut.xls")).substr(0, 51),
              "error: not an xls workbook (a damaged compound file");
    std::filesystem::remove_all(folder);

    Limits few_cells;
    few_cells.max_cells = 20;  // the Data sheet declares 12 rows of 7 columns (styled blanks included)
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xls"), few_cells)),
              "error: a sheet declares 84 cells, more than the limit of 20");
    // open_xls reads the file whole, within its own bound.
    Limits small_file;
    small_file.max_file_bytes = 1000;
    EXPECT_EQ(read_sheet(open_xls(fixture("values.xls"), small_file)),
              "error: the workbook is larger than the limit of 1000 bytes");
    EXPECT_EQ(read_sheet(open_xls(fixture("absent.xls"))),
              "error: can't read the workbook: No such file or directory");
}

}  // namespace
}  // namespace sheets
