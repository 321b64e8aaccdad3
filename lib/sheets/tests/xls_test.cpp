// The xls reader on workbooks written by xlwt, on hand-made workbooks for the records xlwt
// doesn't write, and on damaged and hostile files.

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

#include "lib/base/little_endian.h"
#include "lib/sheets/biff_records.h"
#include "lib/sheets/tests/workbook_fixture.h"
#include "lib/sheets/tests/xls_writer.h"

namespace sheets {
namespace {

using testing::cell;
using testing::compound_file;
using testing::f64le;
using testing::fixture;
using testing::read_sheet;
using testing::record;
using testing::u16le;
using testing::u32le;
using testing::unicode_string;
using testing::xls_file;
using testing::xls_stream;

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string one_sheet(const std::string& globals, const std::string& cells) {
    return xls_file(xls_stream(globals, {{u"S", cells}}));
}

std::string read_bytes(const std::string& file, const Limits& limits = {}) {
    return read_sheet(open_xls_bytes(file, limits));
}

std::string number(std::uint32_t row, std::uint32_t column, std::uint32_t xf, double value) {
    return record(biff::number, cell(row, column, xf) + f64le(value));
}

std::string xf(std::uint16_t format) {
    return record(biff::xf, u16le(0) + u16le(format) + std::string(16, '\0'));
}

std::string format(std::uint16_t id, std::u16string_view code) {
    return record(biff::format, u16le(id) + unicode_string(code));
}

std::string formula(std::uint32_t row, std::uint32_t column, std::uint32_t xf, const std::string& result) {
    return record(biff::formula, cell(row, column, xf) + result + u16le(0) + u32le(0) + u16le(0));
}

// A cached result that is not a number: its kind and value, then 0xFFFF in the top bytes.
std::string special_result(char kind, char value = 0) {
    return std::string{kind, 0, value, 0, 0, 0, '\xFF', '\xFF'};
}

std::string labelsst(std::uint32_t row, std::uint32_t column, std::uint32_t index) {
    return record(biff::labelsst, cell(row, column) + u32le(index));
}

// Cell formats 0 to 3: general, the built-in date format 14, a date format and a number format
// of the workbook's own.
const std::string date_formats =
    format(164, u"yyyy-mm-dd hh:mm") + format(165, u"0.00") + xf(0) + xf(14) + xf(164) + xf(165);

// Whole numbers come from RK cells that hold integers; booleans, error values and the styled
// blanks (BLANK and MULBLANK records) come from xlwt's own records. Row 3 is empty, and the
// styled blanks in rows 9 and 12 are no part of the used range.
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
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xls")), 2),
              "error: the workbook has no sheet at position 3");
}

TEST(Xls, SharedStringsGoOnInContinueRecords) {
    // xlwt cuts the table inside a string of two-byte characters and inside one of one-byte
    // characters; each piece after a cut starts with the width of the rest.
    auto workbook = open_workbook(fixture("strings.xls"));
    ASSERT_TRUE(workbook) << workbook.error().message;
    auto range = (*workbook)->read_range(0);
    ASSERT_TRUE(range) << range.error().message;
    ASSERT_EQ(range->cells.size(), 80u);
    for (std::uint32_t i = 0; i < 80; ++i) {
        std::string expected = std::to_string(i) + ":";
        for (std::uint32_t n = 0; n < 20 + i % 17; ++n) expected += i % 3 != 0 ? "Grüße " : "€ Ωmega ";
        EXPECT_EQ(range->cells[i].value, Cell(expected)) << "row " << i + 1;
    }

    // By hand: characters cut from one byte to two, rich-text runs cut without a flags byte,
    // a string that starts a record, and one whose characters all start the next record.
    const std::string table = u32le(5) + u32le(5) + unicode_string(u"plain") + u16le(5) + '\0' + "sp";
    const std::string rich_header = u16le(4) + '\x0C' + u16le(2) + u32le(6);
    const std::string pieces[] = {
        '\x01' + testing::characters(u"lit", true) + rich_header + "rich" + std::string(3, 'r'),
        std::string(5, 'r') + std::string(6, 'p'),
        unicode_string(u"next") + u16le(4) + '\0',
        '\0' + std::string("edge"),
    };
    std::string sst = record(biff::sst, table);
    for (const auto& piece : pieces) sst += record(biff::continue_record, piece);
    std::string cells;
    for (std::uint32_t i = 0; i < 5; ++i) cells += labelsst(i, 0, i);
    EXPECT_EQ(
        read_bytes(one_sheet(sst, cells)),
        "range A1:A5\nA1 text \"plain\"\nA2 text \"split\"\nA3 text \"rich\"\nA4 text \"next\"\nA5 text "
        "\"edge\"\n");
}

TEST(Xls, RkNumbersWholeFractionalAndInHundredths) {
    const auto rk = [](std::uint32_t column, std::uint32_t xf, std::uint32_t value) {
        return record(biff::rk, cell(0, column, xf) + u32le(value));
    };
    const std::string cells =
        rk(0, 0, 3 << 2 | 2) + rk(1, 0, static_cast<std::uint32_t>(-7 * 4) | 2) + rk(2, 0, 1234 << 2 | 3) +
        rk(3, 0, 0x40040000) + rk(4, 0, 0x40040000 | 1) + rk(5, 1, 45322 << 2 | 2) +
        // MULRK: row 2 from column B, each cell with its format, then the last column.
        record(biff::mulrk, u16le(1) + u16le(1) + u16le(0) + u32le(5 << 2 | 2) + u16le(1) +
                                u32le(45322 << 2 | 2) + u16le(0) + u32le(0x40040000) + u16le(3));
    EXPECT_EQ(read_bytes(one_sheet(date_formats, cells)), R"(range A1:F2
A1 whole 3
B1 whole -7
C1 number 12.34
D1 number 2.5
E1 number 0.025
F1 date 19753+0ms
B2 whole 5
C2 date 19753+0ms
D2 number 2.5
)");
}

TEST(Xls, NumbersAreDatesByTheirFormatInTheWorkbooksDateSystem) {
    // 2024-01-31 10:30 is serial 45322.4375 from 1900 and 43860.4375 from 1904. Serial 60 of
    // the 1900 system is 1900-02-29, which never was: no date, so no cell.
    const auto cells = [](double offset) {
        return number(0, 0, 1, 45322.4375 - offset) + number(0, 1, 2, 45322 - offset) +
               number(0, 2, 3, 45322 - offset) + number(0, 3, 1, offset == 0 ? 60 : 0) + number(0, 4, 0, 0.5);
    };
    EXPECT_EQ(read_bytes(one_sheet(date_formats, cells(0))),
              "range A1:E1\nA1 date 19753+37800000ms\nB1 date 19753+0ms\nC1 number 45322\nE1 number 0.5\n");
    const std::string from_1904 = record(biff::datemode, u16le(1)) + date_formats;
    EXPECT_EQ(read_bytes(one_sheet(from_1904, cells(1462))),
              "range A1:E1\nA1 date 19753+37800000ms\nB1 date 19753+0ms\nC1 number 43860\nD1 date "
              "-24107+0ms\nE1 number 0.5\n");
}

TEST(Xls, FormulasGiveTheirCachedResults) {
    // A text result follows in a STRING record, which may go on in a CONTINUE record; a text
    // result whose STRING record never comes leaves no value, and a STRING record that follows
    // no formula belongs to no cell.
    const std::string cells =
        formula(0, 0, 0, f64le(2.5)) + formula(0, 1, 1, f64le(45322)) + formula(0, 2, 0, special_result(0)) +
        record(biff::string, unicode_string(u"ok")) + formula(0, 3, 0, special_result(0)) +
        record(biff::string, u16le(4) + '\0' + "ab") +
        record(biff::continue_record, '\x01' + testing::characters(u"c€", true)) +
        formula(0, 4, 0, special_result(1, 1)) + formula(0, 5, 0, special_result(2, 0x2A)) +
        formula(0, 6, 0, special_result(3)) + formula(0, 7, 0, special_result(0)) + number(0, 8, 0, 1) +
        record(biff::string, unicode_string(u"lost")) +
        record(biff::label, cell(1, 0) + unicode_string(u"Ωx", true)) +
        record(biff::boolerr, cell(1, 1) + std::string{0, 0}) +
        record(biff::boolerr, cell(1, 2) + "\x07\x01");
    EXPECT_EQ(read_bytes(one_sheet(date_formats, cells)), R"(range A1:I2
A1 number 2.5
B1 date 19753+0ms
C1 text "ok"
D1 text "abc€"
E1 boolean true
F1 error #N/A
G1 text ""
I1 number 1
A2 text "Ωx"
B2 boolean false
C2 error #DIV/0!
)");
}

// A workbook whose record `bad` (among the globals, or else among the cells of sheet `S`
// after `before`) is damaged, and the message that names it.
struct BadRecord {
    std::string file;
    std::string message;
};

enum class In : std::uint8_t { globals, sheet };

BadRecord bad_record(std::string_view name, const std::string& bad, std::string_view cause, In in = In::sheet,
                     const std::string& before = "") {
    const std::string stream =
        in == In::globals ? xls_stream(bad, {{u"S", ""}}) : xls_stream("", {{u"S", before + bad}});
    const std::size_t offset = stream.find(before + bad) + before.size();
    return {xls_file(stream), "error: the xls workbook is damaged: the " + std::string(name) +
                                  " record at byte " + std::to_string(offset) + ": " + std::string(cause)};
}

TEST(Xls, DamagedRecordsAreRefusedNamingTheRecord) {
    const std::string past_end = "a string runs past the end of the record";
    const BadRecord cases[] = {
        // Counts of characters, rich-text runs and phonetic bytes beyond what the table holds.
        bad_record("SST", record(biff::sst, u32le(1) + u32le(1) + u16le(0xFFFF) + '\0' + "abc"), past_end,
                   In::globals),
        bad_record("SST", record(biff::sst, u32le(1) + u32le(1) + u16le(1) + '\x08' + u16le(0xFFFF) + "a"),
                   past_end, In::globals),
        bad_record("SST",
                   record(biff::sst, u32le(1) + u32le(1) + u16le(1) + '\x04' + u32le(0xFFFFFFFF) + "a"),
                   past_end, In::globals),
        bad_record("SST", record(biff::sst, u32le(1) + u32le(1) + u16le(2) + '\x01' + "abc"), past_end,
                   In::globals),
        bad_record("SST", record(biff::sst, u32le(1)), "it is shorter than 8 bytes", In::globals),
        bad_record("BOUNDSHEET", record(biff::boundsheet, u32le(0) + u16le(0) + '\x09' + '\0' + "S"),
                   past_end, In::globals),
        bad_record("FORMAT", record(biff::format, u16le(164) + u16le(40) + '\0' + "yy"), past_end,
                   In::globals),
        bad_record("XF", record(biff::xf, u16le(0)), "it is shorter than 4 bytes", In::globals),
        bad_record("LABEL", record(biff::label, cell(0, 0) + u16le(300) + '\0' + "abc"), past_end),
        bad_record("STRING", record(biff::string, u16le(5) + '\0' + "ab"), past_end, In::sheet,
                   formula(0, 0, 0, special_result(0))),
        bad_record("NUMBER", record(biff::number, cell(0, 0)), "it is shorter than 14 bytes"),
        bad_record("NUMBER", number(0, 0, 0, INFINITY), "cell A1 holds a number that isn't finite"),
        bad_record("LABELSST", labelsst(2, 1, 3),
                   "cell B3 points at shared string 3, but the workbook has 0"),
        bad_record("MULRK", record(biff::mulrk, cell(0, 0) + "abc"), "its size doesn't fit whole cells"),
        bad_record("MULRK", record(biff::mulrk, u16le(0) + u16le(0) + u16le(0) + u32le(2) + u16le(5)),
                   "its last column doesn't match its cells"),
        bad_record("FORMULA", formula(0, 0, 0, special_result(7)),
                   "cell A1 has a cached result of unknown kind 7"),
    };
    for (const auto& [file, message] : cases) EXPECT_EQ(read_bytes(file), message);

    // The class of file that made libfreexl read far past its buffer: a real workbook whose first
    // shared string claims 65,535 characters.
    std::string crafted = file_bytes(fixture("values.xls"));
    const std::size_t first_string = crafted.find(std::string("\x04\x00\x00name", 7));
    ASSERT_NE(first_string, std::string::npos);
    crafted[first_string] = crafted[first_string + 1] = '\xFF';
    EXPECT_THAT(
        read_bytes(crafted),
        ::testing::MatchesRegex("error: the xls workbook is damaged: the SST record at byte [0-9]+: a "
                                "string runs past the end of the record"));
}

TEST(Xls, DamagedStreamsAndUnreadableWorkbooks) {
    // Records cut off by the stream's end, sheets that start nowhere.
    const std::string cut = testing::bof(5) + u16le(biff::sst) + u16le(100) + "short";
    EXPECT_EQ(
        read_bytes(xls_file(cut)),
        "error: the xls workbook is damaged: the record at byte 20 runs past the end of the workbook stream");
    const auto sheet_at = [](std::uint32_t offset) {
        return xls_file(testing::bof(5) +
                        record(biff::boundsheet, u32le(offset) + u16le(0) + '\x01' + '\0' + "S") +
                        testing::eof());
    };
    EXPECT_EQ(read_bytes(sheet_at(99999)),
              "error: the xls workbook is damaged: sheet `S` starts past the end of the workbook stream");
    EXPECT_EQ(read_bytes(sheet_at(20)),
              "error: the xls workbook is damaged: sheet `S` doesn't start with a BOF record");
    EXPECT_EQ(read_bytes(xls_file("")),
              "error: the xls workbook is damaged: the workbook stream doesn't start with a BOF record");

    // Workbooks this reader refuses to read, saying why.
    EXPECT_EQ(
        read_bytes(compound_file({{u"Book", testing::bof(5, 0x0500) + testing::eof()}})),
        "error: the workbook is in the Excel 5.0/95 format (BIFF5), which this reader doesn't read: save it "
        "as an Excel 97-2003 workbook or as xlsx");
    EXPECT_EQ(
        read_bytes(xls_file(testing::bof(5, 0x0400) + testing::eof())),
        "error: the workbook is in an xls format this reader doesn't know (BIFF version 0x0400): save it as "
        "an Excel 97-2003 workbook or as xlsx");
    EXPECT_EQ(read_bytes(one_sheet(record(biff::filepass, std::string(6, '\0')), "")),
              "error: the workbook is encrypted (it needs a password to open), which this reader can't read: "
              "save it without the password");
    EXPECT_EQ(read_bytes(compound_file({{u"Other", xls_stream("", {})}})),
              "error: not an xls workbook (the compound file holds no workbook stream)");
    // The stream is found in any letter case.
    EXPECT_EQ(read_bytes(compound_file({{u"WORKBOOK", xls_stream("", {{u"S", number(0, 0, 0, 1)}})}})),
              "range A1:A1\nA1 number 1\n");
}

TEST(Xls, DamagedCompoundFiles) {
    // A workbook stream in regular sectors from sector 0, and one small enough for the mini
    // stream.
    std::string cells;
    for (std::uint32_t row = 0; row < 420; ++row) cells += number(row, 0, 0, row);
    const std::string big = one_sheet("", cells);
    ASSERT_EQ(read_bytes(big).substr(0, 18), "range A1:A420\nA1 n");
    const std::string small = one_sheet("", number(0, 0, 0, 1));
    ASSERT_EQ(read_bytes(small), "range A1:A1\nA1 number 1\n");

    const auto sector_at = [](const std::string& file, std::size_t offset) {
        return (std::size_t{base::u32_at(file, offset)} + 1) * 512;
    };
    const auto patch = [](std::string file, std::size_t offset, std::uint32_t value) {
        file.replace(offset, 4, u32le(value));
        return file;
    };
    const std::size_t directory = sector_at(big, 0x30);
    const std::size_t mini_table = sector_at(small, 0x3C);
    // The first stream of the directory is not the workbook; its right link leads back to itself.
    const std::string two = compound_file({{u"Other", "x"}, {u"Workbook", xls_stream("", {})}});
    const std::string directory_loop = patch(two, sector_at(two, 0x30) + 128 + 0x48, 1);
    std::string not_root = big;
    not_root[directory + 0x42] = 1;  // a storage
    // The header lists no table sector; sector 2 is a list of them that lists none and names itself next.
    std::string list_loop = patch(patch(big, 0x4C, 0xFFFFFFFF), 0x44, 2);
    list_loop.replace(3 * 512, 512, std::string(508, '\xFF') + u32le(2));

    const std::pair<std::string, const char*> cases[] = {
        {patch(big, testing::table_entry_offset(big, 3), 1), "a sector chain loops"},
        {patch(big, testing::table_entry_offset(big, 3), 3), "a sector chain loops"},
        {patch(big, testing::table_entry_offset(big, 3), 5000), "a sector chain leaves the file"},
        {patch(small, mini_table, 0), "a sector chain loops"},
        {patch(big, directory + 128 + 0x78, 10 << 20), "a stream is longer than the file"},
        {patch(big, directory + 128 + 0x78, 8000), "a stream is longer than its sectors"},
        {patch(big, directory + 0x4C, 1000), "a directory entry points outside the directory"},
        {directory_loop, "the directory loops"},
        {not_root, "no root entry"},
        {patch(big, 0x4C, 4000), "the sector table leaves the file"},
        {list_loop, "the list of sector table sectors loops"},
        {patch(big, 0x1C, 0x000AFFFE), "sector sizes"},
        {big.substr(0, 2048), "the sector table leaves the file"},
    };
    for (const auto& [file, cause] : cases)
        EXPECT_EQ(read_bytes(file),
                  "error: not an xls workbook (a damaged compound file: " + std::string(cause) + ")");

    // A file shorter than its 4096-byte sectors has none.
    EXPECT_EQ(read_bytes(patch(big.substr(0, 600), 0x1C, 0x000CFFFE)),
              "error: not an xls workbook (a damaged compound file: a sector chain leaves the file)");
}

TEST(Xls, DamagedFilesAndLimits) {
    const auto folder = std::filesystem::temp_directory_path() / ("kiv-xls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "text.xls") << "code,name\n";
    EXPECT_EQ(read_sheet(open_workbook(folder / "text.xls")),
              "error: not an xls workbook (no compound file signature)");
    std::ofstream(folder / "cut.xls", std::ios::binary) << file_bytes(fixture("values.xls")).substr(0, 1024);
    EXPECT_EQ(read_sheet(open_workbook(folder / "cut.xls")).substr(0, 51),
              "error: not an xls workbook (a damaged compound file");
    std::filesystem::remove_all(folder);

    Limits few_cells;
    few_cells.max_cells = 20;  // the Data sheet has 23 values
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xls"), few_cells)),
              "error: the sheet has more than 20 cells");
    EXPECT_EQ(read_sheet(open_workbook(fixture("strings.xls"), few_cells)),
              "error: the workbook has more than 20 shared strings");
    Limits short_texts;
    short_texts.max_text_bytes = 5;
    EXPECT_EQ(read_sheet(open_workbook(fixture("values.xls"), short_texts)),
              "error: a text is longer than the limit of 5 bytes");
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
