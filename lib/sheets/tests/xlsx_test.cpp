// The xlsx reader on workbooks written by openpyxl (inline strings) and XlsxWriter (shared
// strings), on hand-made packages for the corners, and on broken and hostile files.

#include <fstream>

#include "lib/sheets/tests/workbook_fixture.h"

namespace sheets {
namespace {

using testing::fixture;
using testing::HandMadeXlsx;
using testing::read_sheet;

// Days from 1970: 2024-01-31 is 19753, 2024-02-29 19782, 1899-12-31 -25568, 1904-01-01 -24107.
constexpr const char* openpyxl_data = R"(range A1:G6
A1 text "name"
B1 text "count"
C1 text "price"
D1 text "flag"
E1 text "day"
F1 text "when"
G1 text "check"
A2 text "Berlin"
B2 number 3
C2 number 2.5
D2 boolean true
E2 date 19753+0ms
F2 date 19753+37800000ms
G2 error #DIV/0!
A4 text "  padded  "
B4 number 1e+20
C4 number 3
D4 boolean false
E4 date 19782+0ms
F4 date 19782+0ms
G4 error #N/A
A5 text "merged"
C5 number -12.25
F5 date -25568+22530000ms
G5 text "ok"
A6 text "Österreich"
B6 number -7
)";

// Row 3 and the empty cells of the other rows get no line in the description, so a gap shows only
// as a missing reference. F5 is a time without a day: its serial lies below 1, which falls on day
// -25568 (1899-12-31), and 22530000 ms is 06:15:30.
TEST(Xlsx, ReadsEveryCellKindWithTheUsedRange) {
    // Row 3 is empty inside the data; A5:B5 is merged (only A5 holds the value); styled
    // cells without values in rows 9 and 12 are no part of the range.
    auto workbook = open_workbook(fixture("values.xlsx"));
    // An assertion that ends the test, since the lines below dereference the result.
    ASSERT_TRUE(workbook) << workbook.error().message;
    EXPECT_EQ(testing::sheet_names(**workbook), "Data, Notes, Empty");
    // Moving hands the workbook over to read_sheet, so the sheet names have to be checked first.
    EXPECT_EQ(read_sheet(std::move(workbook)), openpyxl_data);
}

// The used range is the box around the cells that hold something. Notes begins at B2, not A1, and
// a sheet without any cells gives an empty range, not an error.
TEST(Xlsx, TheRangeStartsAtTheFirstUsedRowAndColumnAndMayBeEmpty) {
    auto workbook = open_workbook(fixture("values.xlsx"));
    ASSERT_TRUE(workbook);
    auto notes = (*workbook)->read_range(*find_sheet(**workbook, "Notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(describe(*notes),
              "range B2:C4\nB2 text \"topic\"\nC2 text \"text\"\nB3 text \"a\"\nC3 text "
              "\"first\"\nB4 text \"b\"\n");
    // Positions count from 0, so 2 is the third sheet, Empty.
    auto empty = (*workbook)->read_range(2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(describe(*empty), "range empty\n");
    // Sheet names match by exact case: Notes is there, notes is not.
    EXPECT_FALSE(find_sheet(**workbook, "notes"));
    // One past the last sheet. The caller passes 3 counted from 0, while the message counts from 1
    // and says 4.
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xlsx")), 3),
              "error: the workbook has no sheet at position 4");
}

TEST(Xlsx, SharedStringsRichTextFormulaErrorsAndThe1904System) {
    auto workbook = open_workbook(fixture("shared.xlsx"));
    ASSERT_TRUE(workbook) << workbook.error().message;
    EXPECT_EQ(testing::sheet_names(**workbook), "First, Rates");
    // Looked up before the workbook is moved away below. The result is a plain index, so it stays
    // valid after the move.
    const auto rates = find_sheet(**workbook, "Rates");
    ASSERT_EQ(rates, 1u);
    EXPECT_EQ(read_sheet(std::move(workbook), *rates), R"(range A1:F4
A1 text "code"
B1 text "rate"
C1 text "since"
D1 text "stamp"
E1 text "check"
F1 text "note"
A2 text "EUR"
B2 number 1
C2 date 19753+0ms
D2 date 19753+37800000ms
E2 error #DIV/0!
F2 text "rich text"
A4 text "USD"
B4 number 1.085
E4 boolean true
)");
    // Both systems must give the same day for the same date: 2024-01-31 is serial 45322 counted in
    // the 1900 system but 43860 in the 1904 one, 1462 lower. A3 is day zero of the 1904 system,
    // 1904-01-01, and B3 is the last second of the day after.
    EXPECT_EQ(read_sheet(open_workbook(fixture("date1904.xlsx"))), R"(range A1:B3
A1 text "day"
B1 text "when"
A2 date 19753+0ms
B2 date 19753+37800000ms
A3 date -24107+0ms
B3 date -24106+86399000ms
)");
}

// Positions are traced from the last one known: the cell after C3 is D3, the row after row 3 is
// row 4, and its first cell is A4. Row 2 comes last in the XML but first in the output. The range
// starts at A2, where no cell is, because column A comes from A4 and row 2 from B2.
TEST(Xlsx, CellsWithoutReferencesOutOfOrderAndGivenTwice) {
    // Cells without `r` follow the previous cell, rows without `r` the previous row; a cell
    // given twice keeps the later value, and the cells come out in order.
    HandMadeXlsx book(
        R"(<row r="3"><c r="C3"><v>1</v></c><c><v>2</v></c></row>)"
        R"(<row><c><v>3</v></c></row>)"
        R"(<row r="2"><c r="B2" t="str"><v>x</v></c><c r="B2" t="d"><v>2024-01-31T10:30:00</v></c></row>)");
    EXPECT_EQ(read_sheet(open_xlsx(book.path())),
              "range A2:D4\nB2 iso \"2024-01-31T10:30:00\"\nC3 number 1\nD3 number 2\nA4 number 3\n");
}

// The two runs join to `a b`, the space kept, and the text inside `rPh` is left out. B1 has an
// empty `t` and still counts as a cell with empty text, so it widens the range to B1.
TEST(Xlsx, InlineStringsKeepRunsAndDropPhoneticGuides) {
    HandMadeXlsx book(
        R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>a</t></r><r><t xml:space="preserve"> b</t></r>)"
        R"(<rPh sb="0" eb="1"><t>guide</t></rPh></is></c><c r="B1" t="inlineStr"><is><t></t></is></c></row>)");
    EXPECT_EQ(read_sheet(open_xlsx(book.path())), "range A1:B1\nA1 text \"a b\"\nB1 text \"\"\n");
}

TEST(Xlsx, DateFormatsFromBuiltInIdsAndFormatCodes) {
    // A cell's `s` is a position in cellXfs, not a format id: `s="3"` leads to format 165,
    // `[h]:mm`, a date. The d and y in the quoted `day` and the d in `[Red]` must not make a date
    // of formats 164 and 166. Format 167 stands in dxfs, which no cell's `s` points into.
    const std::string styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts><numFmt numFmtId="164" formatCode="&quot;day&quot; 0"/><numFmt numFmtId="165" formatCode="[h]:mm"/>
<numFmt numFmtId="166" formatCode="[Red]0.00"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/></cellXfs>
<dxfs><dxf><numFmt numFmtId="167" formatCode="yyyy"/></dxf></dxfs></styleSheet>)";
    // Serial 61 is 1900-03-01, day -25508, and 1.5 is noon on 1900-01-01, day -25567. Style 9 is
    // past the five entries of cellXfs, and the cell is read as a plain number.
    HandMadeXlsx book(
        R"(<row r="1"><c r="A1" s="0"><v>61</v></c><c r="B1" s="1"><v>61</v></c>)"
        R"(<c r="C1" s="2"><v>61</v></c><c r="D1" s="3"><v>1.5</v></c><c r="E1" s="4"><v>61</v></c>)"
        R"(<c r="F1" s="1"><v>60</v></c><c r="G1" s="9"><v>5</v></c></row>)",
        {{"xl/styles.xml", styles}});
    // Serial 60 is 1900-02-29, which never was: no date, so no cell.
    EXPECT_EQ(read_sheet(open_xlsx(book.path())),
              "range A1:G1\nA1 number 61\nB1 date -25508+0ms\nC1 number "
              "61\nD1 date -25567+43200000ms\nE1 number 61\nG1 number 5\n");
}

// The references lie one past the sheet's edge: the last column is XFD and the last row 1048576.
// Column 120 in the last case is beyond the 35 characters of the row itself, so it also counts the
// XML that HandMadeXlsx puts around the rows, and a change there shifts it.
TEST(Xlsx, BrokenCellsFailWithThePartLineAndCell) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)",
         "`xl/worksheets/sheet1.xml` line 1: cell A1 points at shared string `0`, but the workbook has 0"},
        {R"(<row r="1"><c r="A1" t="b"><v>2</v></c></row>)",
         "`xl/worksheets/sheet1.xml` line 1: cell A1 holds `2` where a boolean (0 or 1) is due"},
        {R"(<row r="1"><c r="B1"><v>1,5</v></c></row>)",
         "`xl/worksheets/sheet1.xml` line 1: cell B1 holds `1,5` where a number is due"},
        {R"(<row r="1"><c r="B1"><v>inf</v></c></row>)",
         "`xl/worksheets/sheet1.xml` line 1: cell B1 holds `inf` where a number is due"},
        {R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)",
         "`xl/worksheets/sheet1.xml` line 1: cell reference `XFE1` is outside the sheet"},
        {R"(<row r="1048577"/>)",
         "`xl/worksheets/sheet1.xml` line 1: row number `1048577` is outside the sheet"},
        {R"(<row r="1"><c r="A1" t="x"/></row>)",
         "`xl/worksheets/sheet1.xml` line 1: cell A1 has an unknown type"},
        {R"(<row r="1"><c r="A1"><v>1</v></row>)",
         "`xl/worksheets/sheet1.xml` line 1, column 120: mismatched tag"},
    };
    for (const auto& [rows, message] : cases) {
        HandMadeXlsx book(rows);
        // The rows are streamed into the failure message to tell which case broke.
        EXPECT_EQ(read_sheet(open_xlsx(book.path())), std::string("error: ") + message) << rows;
    }
}

TEST(Xlsx, MissingAndDamagedPackagesNameWhatIsWrong) {
    EXPECT_EQ(read_sheet(open_workbook(fixture("missing_part.xlsx"))),
              "error: the workbook has no part `xl/worksheets/sheet1.xml` (sheet `Data`)");
    // An empty workbook part has to be reported as absent, not as malformed XML.
    HandMadeXlsx no_workbook("", {{"xl/workbook.xml", ""}});
    EXPECT_EQ(read_sheet(open_xlsx(no_workbook.path())), "error: the workbook has no part `xl/workbook.xml`");
    // The relationships part is there but lists nothing, so the sheet's id can't be resolved.
    HandMadeXlsx bad_id("", {{"xl/_rels/workbook.xml.rels", "<Relationships/>"}});
    EXPECT_EQ(read_sheet(open_xlsx(bad_id.path())),
              "error: sheet `S` names relationship `rId1`, which `xl/workbook.xml` doesn't have");

    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("kiv-sheets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // workbook is opened. The extension picks the xlsx reader, which then finds no zip archive.
    std::ofstream(folder / "text.xlsx") << "code,name\n";
    EXPECT_EQ(read_sheet(open_workbook(folder / "text.xlsx")),
              "error: not an xlsx workbook (a zip archive): no end of central directory record was found");
    // The first half of a real workbook: its central directory is gone.
    std::ifstream whole(fixture("values.xlsx"), std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    std::ofstream(folder / "cut.xlsx", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_EQ(read_sheet(open_workbook(folder / "cut.xlsx")),
              "error: not an xlsx workbook (a zip archive): no end of central directory record was found");
    EXPECT_EQ(read_sheet(open_workbook(folder / "absent.xlsx")),
              "error: can't read the workbook: No such file or directory");
    // The file has to exist, because its size is read before its extension is judged.
    std::ofstream(folder / "book.ods") << "x";
    EXPECT_EQ(read_sheet(open_workbook(folder / "book.ods")),
              "error: `.ods` is not a workbook format this reader knows (xlsx, xls)");
    std::filesystem::remove_all(folder);
}

TEST(Xlsx, HostileWorkbooksHitTheirLimits) {
    // Each Limits below changes a single field and keeps the other defaults, so the error can be
    // put down to that one limit.
    Limits small;
    small.max_part_bytes = 1 << 20;
    // The sheet of bomb.xlsx inflates from 10 KB to 4 MiB.
    EXPECT_EQ(read_sheet(open_workbook(fixture("bomb.xlsx"), small)),
              "error: part `xl/worksheets/sheet1.xml` inflates past the limit of 1 MiB");
    EXPECT_EQ(
        read_sheet(open_workbook(fixture("entities.xlsx"))),
        "error: `xl/sharedStrings.xml` line 2: the part declares a document type, which workbooks never do; "
        "it is refused so that no entity can expand");
    EXPECT_EQ(read_sheet(open_workbook(fixture("bad_utf8.xlsx")), 1),
              "error: `xl/sharedStrings.xml` line 2, column 291: not well-formed (invalid token)");

    Limits few_cells;
    // The first sheet of values.xlsx holds 27 cells. The same number also caps the shared strings,
    // as the second workbook shows.
    few_cells.max_cells = 10;
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xlsx"), few_cells)),
              "error: `xl/worksheets/sheet1.xml` line 1: the sheet has more than 10 cells");
    EXPECT_EQ(read_sheet(open_workbook(fixture("shared.xlsx"), few_cells)),
              "error: `xl/sharedStrings.xml` line 2: the workbook has more than 10 shared strings");
    Limits short_texts;
    // `count` and `price` just fit with 5 bytes; `Berlin` has 6.
    short_texts.max_text_bytes = 5;
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xlsx"), short_texts)),
              "error: `xl/worksheets/sheet1.xml` line 1: a text is longer than the limit of 5 bytes");
    Limits shallow;
    // An inline string's text is the sixth level: worksheet, sheetData, row, c, is, t.
    shallow.max_xml_depth = 5;
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xlsx"), shallow)),
              "error: `xl/worksheets/sheet1.xml` line 1: elements nest deeper than 5 levels");
    Limits small_file;
    small_file.max_file_bytes = 1000;
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xlsx"), small_file)),
              "error: the workbook is larger than the limit of 1000 bytes");
}

}  // namespace
}  // namespace sheets
