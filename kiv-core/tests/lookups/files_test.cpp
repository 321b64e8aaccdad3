// Lookup files read into typed tables: each reader's rules, the typing stage's messages, and
// hostile files ending in a finding that names the file.

#include <nlohmann/json.hpp>

#include <fstream>

#include "kiv-core/src/lookups/csv_reader.h"
#include "kiv-core/src/lookups/lookup_readers.h"
#include "kiv-core/src/lookups/lookup_typing.h"
#include "kiv-core/tests/lookups_fixture.h"

namespace kiv {
namespace {

using testing::shown;
using testing::TempProject;

// The extension in the name picks the reader, and a column missing from `columns` stays a string.
struct FileCase {
    const char* name;  // under lookups/
    std::string content;
    std::map<std::string, LookupColumnType> columns;
    const char* expected;
};

constexpr auto integer = LookupColumnType::integer;
constexpr auto number = LookupColumnType::number;
constexpr auto boolean = LookupColumnType::boolean;
constexpr auto date = LookupColumnType::date;

// Each case gets a project of its own, so the many cases named `a.csv` can't see each other's
// content.
std::string load(const FileCase& c) {
    TempProject project;
    Lookup lookup;
    lookup.file = std::string("lookups/") + c.name;
    project.file(lookup.file.string(), c.content);
    lookup.columns = c.columns;
    // In the shown text a bar separates the header and the rows. Strings stand in quotes, integers
    // are bare, numbers begin with `n` and dates with `d`, so `'83'` and `83` differ in type and
    // not just in look.
    return shown(load_lookup_file(project.root(), lookup));
}

// Takes the array by reference so that its length is deduced; as a pointer it could not be used in
// the range loop.
template <std::size_t N>
void check_cases(const FileCase (&cases)[N]) {
    for (const auto& c : cases) EXPECT_EQ(load(c), c.expected) << c.name << ": " << c.content;
}

// Header names are trimmed, but a string cell keeps its spaces: ` 83 ` stays as it is without a
// type and becomes 83 as an integer. An empty cell is null even when quoted, while one of two
// spaces is a string, or an error once its column is typed. An empty file gives a table without
// columns, and repeated column names are accepted.
TEST(LookupFiles, CsvFiles) {
    const FileCase cases[] = {
        {"a.csv", "code,population\nDE,83\n", {}, "code:string population:string | 'DE' '83'"},
        {"a.csv",
         "code,population\nDE,83\n",
         {{"population", integer}},
         "code:string population:integer | 'DE' 83"},
        {"a.csv", " code , count \nDE, 83 \n", {}, "code:string count:string | 'DE' ' 83 '"},
        {"a.csv", " code , count \nDE, 83 \n", {{"count", integer}}, "code:string count:integer | 'DE' 83"},
        {"a.csv", "a,b\n,  \n", {}, "a:string b:string | null '  '"},
        {"a.csv", "a,b\n,  \n", {{"b", integer}}, "error: line 2, column `b`: `` isn't an integer"},
        {"a.csv",
         "\xEF\xBB\xBF"
         "code\nDE\n",
         {},
         "code:string | 'DE'"},
        {"a.csv", "", {}, ""},
        {"a.csv", "code,code\n1,2\n", {}, "code:string code:string | '1' '2'"},
        // Quotes, doubled quotes, line breaks inside quotes, CR LF and lone CR, empty lines.
        {"a.csv",
         "a,b\r\n\"x, \"\"y\"\"\",\"two\nlines\"\r\n\r\n\"\",z\rq,\"\"\"\"\n",
         {},
         "a:string b:string | 'x, \"y\"' 'two\nlines' | null 'z' | 'q' '\"'"},
        {"a.csv", "a,b\n1,\"2\"x\n", {}, "a:string b:string | '1' '2x'"},
        {"a.csv", "a\n1\n\n\n2", {}, "a:string | '1' | '2'"},
        {"a.csv",
         "a,b\n1,2,3\n",
         {},
         "error: CSV error: record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record "
         "has 2 "
         "fields"},
        {"a.csv",
         "a,b\n\"1\n2\",2\n\n3\n",
         {},
         "error: CSV error: record 2 (line: 5, byte: 13): found record with 1 fields, but the previous "
         "record has 2 "
         "fields"},
        {"a.csv",
         "a,b\n1,\"2\n",
         {},
         "error: CSV error: record 1 (line: 2, byte: 4): a quoted field is not closed before the end of the "
         "file"},
        {"a.csv",
         "a,b,\n1,2,3\n",
         {},
         "error: column ``: names must be letters, digits and `_`, not starting with a digit, so SQL can use "
         "them "
         "unquoted"},
        {"a.csv",
         "1st\n",
         {},
         "error: column `1st`: names must be letters, digits and `_`, not starting with a digit, "
         "so SQL can use them unquoted"},
        {"a.csv",
         "first name\n",
         {},
         "error: column `first name`: names must be letters, digits and `_`, not "
         "starting with a digit, so SQL can use them unquoted"},
        {"a.csv",
         "code,name\n",
         {{"population", integer}},
         "error: the config types column `population`, which isn't in the data (code, name)"},
        {"a.csv",
         "",
         {{"population", integer}},
         "error: the config types column `population`, which isn't in the data ()"},
        {"a.csv", "a\n\xFF\n", {}, "error: stream did not contain valid UTF-8"},
    };
    check_cases(cases);
}

// Columns appear in the order in which their keys are first met, and a row without a key gets null
// there. Numbers keep the form they had in JSON, so `3.0` is the text `3.0` and fails as an
// integer. The shape of the rows is checked before their values: with a list inside entry 1 and a
// bare 2 as entry 2, the error is about entry 2.
TEST(LookupFiles, JsonJsonLinesAndYamlRows) {
    const FileCase cases[] = {
        {"a.json", R"([{"a":1},{"b":2}])", {}, "a:string b:string | '1' null | null '2'"},
        {"a.json",
         R"([{"n":3.0,"big":1e20,"u":18446744073709551615,"t":true,"e":"","z":null,"s":"x"}])",
         {},
         "n:string big:string u:string t:string e:string z:string s:string | '3.0' '1e20' "
         "'18446744073709551615' "
         "'true' null null 'x'"},
        {"a.json", R"([{"n":3.0}])", {{"n", integer}}, "error: entry 1, column `n`: `3.0` isn't an integer"},
        {"a.json", R"({"a":1})", {}, "error: a .json lookup must be an array of objects"},
        {"a.json", "[1]", {}, "error: entry 1: each row must be an object"},
        {"a.json", R"([{"a":[1]},2])", {}, "error: entry 2: each row must be an object"},
        {"a.json",
         R"([{"b":{"x":1},"a":[1]},{"a":1,"b":2}])",
         {},
         "error: entry 1, column `b`: values must be plain, not lists or maps"},
        {"a.json",
         "\xEF\xBB\xBF[]",
         {},
         "error: invalid JSON: parse error at line 1, column 1: a byte-order mark is not JSON"},
        {"a.json",
         "[{\"a\":1}",
         {},
         "error: invalid JSON: parse error at line 1, column 9: syntax error while parsing array - "
         "unexpected "
         "end of input; expected ']'"},
        {"a.jsonl",
         "{\"a\":1}\n\n{\"a\":2,\"b\":true}\r\n  \n",
         {{"a", integer}},
         "a:integer b:string | 1 null | 2 'true'"},
        {"a.jsonl",
         "{\"a\":1}\n\nnope\n",
         {},
         "error: line 3: invalid JSON: parse error at line 1, column 2: syntax error while parsing value - "
         "invalid "
         "literal; last read: 'no'"},
        {"a.jsonl", "{\"a\":1}\n\n[1]\n", {}, "error: entry 2: each row must be an object"},
    };
    check_cases(cases);

    // YAML lookups hand their rows over as JSON values.
    Lookup yaml;
    yaml.file = "lookups/r.yml";
    yaml.columns = {{"n", integer}};
    // The integer column accepts both the number 1 and the text `2`, since typing works from the
    // value's text. The root doesn't exist, which shows that the rows come from the lookup and not
    // from disk.
    yaml.rows = nlohmann::ordered_json::parse(R"([{"code":"DE","n":1},{"n":"2","x":1.5}])");
    EXPECT_EQ(shown(load_lookup_file("/nonexistent", yaml)),
              "code:string n:integer x:string | 'DE' 1 null | null 2 '1.5'");
    // Rows that are a map and rows that are missing end in the same message.
    yaml.rows = nlohmann::ordered_json::parse(R"({"code":"DE"})");
    EXPECT_EQ(shown(load_lookup_file("/nonexistent", yaml)),
              "error: a .yml lookup's rows must be a list of maps");
    yaml.rows.reset();
    EXPECT_EQ(shown(load_lookup_file("/nonexistent", yaml)),
              "error: a .yml lookup's rows must be a list of maps");
}

// Both workbook formats must give the same tables and the same messages, so every expectation runs
// once for each. The steps share one lookup and change its columns or sheet in turn, so their
// order matters.
TEST(LookupFiles, Workbooks) {
    // Data: a trailing blank header cell is dropped, row 4 is empty and row 5 holds a value only
    // past the header, so both are skipped; numbers and dates read as their texts.
    for (const char* name : {"lookup.xlsx", "lookup.xls"}) {
        Lookup lookup;
        lookup.file = testing::sheets_fixture(name);
        EXPECT_EQ(
            shown(load_lookup_file("/", lookup)),
            "code:string amount:string day:string when:string | 'DE' '3' '2024-01-31' '2024-01-31 10:30:00' "
            "| "
            "'FR' '2.5' '2024-02-29' '2024-02-29' | 'US' '100000000000000000000' null null | ' padded ' '-7' "
            "null null")
            << name;
        // Typing the amounts turns the text of 21 digits into a double, shown as `n1e+20`; as a
        // string it kept all its digits.
        lookup.columns = {{"amount", number}, {"day", date}};
        EXPECT_EQ(shown(load_lookup_file("/", lookup)),
                  "code:string amount:number day:date when:string | 'DE' n3 d2024-01-31 '2024-01-31 "
                  "10:30:00' | 'FR' "
                  "n2.5 d2024-02-29 '2024-02-29' | 'US' n1e+20 null null | ' padded ' n-7 null null")
            << name;
        // Rows are counted as in the sheet, with the header as row 1, so the first data row is row
        // 2. Its time of 10:30 is what makes it fail as a date.
        lookup.columns = {{"when", date}};
        EXPECT_EQ(shown(load_lookup_file("/", lookup)),
                  "error: row 2, column `when`: `2024-01-31 10:30:00` isn't a date (YYYY-MM-DD)")
            << name;
        lookup.columns = {{"amount", integer}};
        EXPECT_EQ(shown(load_lookup_file("/", lookup)),
                  "error: row 3, column `amount`: `2.5` isn't an integer")
            << name;
        // The types must be cleared before changing sheets: `Notes` has no `amount` column, and a
        // typed column that is not in the data is an error.
        lookup.columns = {};
        lookup.sheet = "Notes";
        EXPECT_EQ(shown(load_lookup_file("/", lookup)), "topic:string text:string | 'a' 'first'") << name;
        // Sheet names are matched with their case, and the error lists the sheets there are.
        lookup.sheet = "notes";
        EXPECT_EQ(shown(load_lookup_file("/", lookup)),
                  "error: no sheet `notes` (sheets: Data, Notes, Errors)")
            << name;
        lookup.sheet = "Errors";
        EXPECT_EQ(shown(load_lookup_file("/", lookup)), "error: row 7: cell error #DIV/0!") << name;
    }
}

// Numbers are written out in full without an exponent, so 1.5e-7 becomes `0.00000015`, and a whole
// number loses its decimal point: 3.0 becomes `3`, which can then be typed as an integer. Negative
// zero loses its sign. A DateTime holds days since 1970-01-01 and milliseconds within the day:
// 37800999 is 10:30:00.999, and the fraction is cut off. The time is left out only at exactly 0,
// so 1 millisecond still prints `00:00:00`.
TEST(LookupFiles, WorkbookCellTexts) {
    const std::pair<sheets::Cell, const char*> cases[] = {
        {sheets::Empty{}, "null"},
        {std::string(""), "null"},
        {std::string(" a "), "' a '"},
        {std::int64_t{-12}, "'-12'"},
        {3.0, "'3'"},
        {-0.0, "'0'"},
        {2.5, "'2.5'"},
        {0.1, "'0.1'"},
        {1e20, "'100000000000000000000'"},
        {1e15, "'1000000000000000'"},
        {123456789012.5, "'123456789012.5'"},
        {1.5e-7, "'0.00000015'"},
        {true, "'true'"},
        {sheets::DateTime{19753, 0}, "'2024-01-31'"},
        {sheets::DateTime{19753, 37800999}, "'2024-01-31 10:30:00'"},
        {sheets::DateTime{19753, 1}, "'2024-01-31 00:00:00'"},
        {sheets::IsoText{"PT1H"}, "'PT1H'"},
        {sheets::ErrorValue{"#N/A"}, "error: cell error #N/A"},
    };
    for (const auto& [cell, expected] : cases) {
        auto text = lookup_cell_text(cell);
        // There are three outcomes: a failed conversion, a text, and a success without a text,
        // which means null. Two dereferences are needed to get through both layers.
        const std::string got = !text   ? "error: " + text.error().message
                                : *text ? "'" + **text + "'"
                                        : "null";
        EXPECT_EQ(got, expected) << sheets::describe(cell);
    }
}

// Text is trimmed before it is converted. Integers must fit in 64 signed bits, so
// 9223372036854775808 is one too many, and only a single sign is allowed. For numbers, a value too
// small to hold becomes 0, as with 1e-400, while one too large is refused, as with 1e400. Booleans
// ignore case but accept a fixed set of words, without `on` or `t`. Dates may leave out leading
// zeros, yet the day must exist: 2024-02-29 passes and 2023-02-29 does not.
TEST(LookupFiles, CellConversions) {
    const std::tuple<const char*, LookupColumnType, const char*> cases[] = {
        {" 83 ", integer, "83"},
        {"+5", integer, "5"},
        {"-9223372036854775808", integer, "-9223372036854775808"},
        {"9223372036854775808", integer, "`9223372036854775808` isn't an integer"},
        {"+-5", integer, "`+-5` isn't an integer"},
        {"1 000", integer, "`1 000` isn't an integer"},
        {"12,5", integer, "`12,5` isn't an integer"},
        {"1e3", number, "n1000"},
        {".5", number, "n0.5"},
        {"5.", number, "n5"},
        {"-2.5E-3", number, "n-0.0025"},
        {"1e-400", number, "n0"},
        {"1,5", number, "`1,5` isn't a number"},
        {"0x10", number, "`0x10` isn't a number"},
        {"nan(1)", number, "`nan(1)` isn't a number"},
        {"inf", number, "`inf` isn't a finite number"},
        {"-Infinity", number, "`-Infinity` isn't a finite number"},
        {"NaN", number, "`NaN` isn't a finite number"},
        {"1e400", number, "`1e400` isn't a finite number"},
        {" YES ", boolean, "true"},
        {"y", boolean, "true"},
        {"0", boolean, "false"},
        {"\ttrue\n", boolean, "true"},
        {"on", boolean, "`on` isn't a boolean (true/false)"},
        {"t", boolean, "`t` isn't a boolean (true/false)"},
        {"   ", boolean, "`` isn't a boolean (true/false)"},
        {"2024-02-29", date, "d2024-02-29"},
        {" 2024-2-3 ", date, "d2024-02-03"},
        {"2023-02-29", date, "`2023-02-29` isn't a date (YYYY-MM-DD)"},
        {"2024-2-30", date, "`2024-2-30` isn't a date (YYYY-MM-DD)"},
        {"31.01.2024", date, "`31.01.2024` isn't a date (YYYY-MM-DD)"},
        {"2024-01-31T00:00", date, "`2024-01-31T00:00` isn't a date (YYYY-MM-DD)"},
    };
    for (const auto& [text, type, expected] : cases) {
        // The same expected column holds the converted value in its shown form on success and the
        // bare message on failure, without the row and column that a file load adds.
        auto cell = convert_lookup_cell(text, type);
        EXPECT_EQ(cell ? std::visit(testing::CellShown{}, *cell) : cell.error().message, expected) << text;
    }
}

// One bad file must not stop the others from being checked, so six lookups are broken in different
// ways and each has to give one finding.
TEST(LookupFiles, HostileFilesEndInAFindingThatNamesTheFile) {
    TempProject project;
    // A 100 MB field, written here rather than kept in the repository.
    {
        // The inner block closes the stream at its end, so the whole file is on disk before
        // anything reads it.
        std::ofstream out(project.root() / "huge.csv", std::ios::binary);
        out << "code,note\nDE,";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) out << block;
        out << "\n";
    }
    project.file("lookups/bad.csv", "code\nBer\xFF\xFEin\n");
    project.file("lookups/cells.json", "[" + std::string(2000, ' ') + "{\"a\":1,\"b\":2,\"c\":3},{\"d\":4}]");
    std::map<std::string, Lookup> lookups;
    lookups["huge"].file = "huge.csv";
    lookups["bad"].file = "lookups/bad.csv";
    lookups["bomb"].file = testing::sheets_fixture("bomb.xlsx");
    lookups["entities"].file = testing::sheets_fixture("entities.xlsx");
    lookups["entities"].sheet = "Rates";
    lookups["missing"].file = testing::sheets_fixture("missing_part.xlsx");
    lookups["cells"].file = "lookups/cells.json";
    // These limits hold only for the call that receives them. The loads further down pass none and
    // so run with the defaults.
    LookupLimits limits;
    limits.max_file_bytes = 1 << 20;  // bomb.xlsx inflates to 4 MiB
    // Cells are counted as columns times rows, including those a row leaves out: the two entries
    // hold 4 values but span the columns a, b, c and d, which makes 8 cells.
    limits.max_cells = 7;             // 4 columns of cells.json in 2 rows are 8
    Diagnostics diagnostics;
    check_lookup_files(project.root(), lookups, diagnostics, limits);
    std::string found;
    for (const auto& diagnostic : diagnostics) found += diagnostic_text(diagnostic) + "\n";
    // The expected text appends file names directly, so this prefix must end in a separator.
    const std::string fixtures = testing::sheets_fixture("").string();
    // The findings follow the names of the lookups in the map, from `bad` to `missing`, and not
    // the order in which they were added or their paths.
    EXPECT_EQ(
        found,
        "error[invalid-lookup]: lookups/bad.csv: stream did not contain valid UTF-8\n"
        "error[invalid-lookup]: " +
            fixtures +
            "bomb.xlsx: part `xl/worksheets/sheet1.xml` inflates "
            "past the limit of 1 MiB\n"
            "error[invalid-lookup]: lookups/cells.json: the lookup has more than 7 cells\n"
            "error[invalid-lookup]: " +
            fixtures +
            "entities.xlsx: `xl/sharedStrings.xml` line 2: the part "
            "declares a document type, which workbooks never do; it is refused so that no entity can expand\n"
            "error[invalid-lookup]: huge.csv: the file is larger than the limit of 1 MiB\n"
            "error[invalid-lookup]: " +
            fixtures +
            "missing_part.xlsx: the workbook has no part "
            "`xl/worksheets/sheet1.xml` (sheet `Data`)\n");

    // Within the default file limit the field limit holds the 100 MB field.
    Lookup huge;
    huge.file = "huge.csv";
    // Byte 10 is where the record starts, right after the 10 bytes of `code,note` and its line
    // break, and not where the long field begins.
    EXPECT_EQ(shown(load_lookup_file(project.root(), huge)),
              "error: CSV error: record 1 (line: 2, byte: 10): a field is longer than the limit of 16 MiB");

    // A shared string of invalid UTF-8 is refused by the XML reader, at its place in the part.
    Lookup bad_utf8;
    bad_utf8.file = testing::sheets_fixture("bad_utf8.xlsx");
    bad_utf8.sheet = "Rates";
    EXPECT_EQ(shown(load_lookup_file("/", bad_utf8)),
              "error: `xl/sharedStrings.xml` line 2, column 291: not well-formed (invalid token)");
}

}  // namespace
}  // namespace kiv
