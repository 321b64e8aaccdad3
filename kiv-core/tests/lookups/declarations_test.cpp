// Lookups declared from the files under lookups/: grouping by name, the name rule, configs and
// YAML rows, every problem a diagnostic.

#include "kiv-core/src/lookups/lookup_declarations.h"
#include "kiv-core/tests/lookups_fixture.h"

namespace kiv {
namespace {

using testing::TempProject;

// The files reach the parser in the order listed here, and that order shows in the expected text,
// for instance in which file a duplicate is reported at.
struct LookupDeclarationCase {
    std::vector<std::pair<const char*, const char*>> files;  // path under lookups/, content
    const char* expected;                                    // the lookups declared, then the diagnostics
};

// Writes one line for each lookup and then one for each diagnostic, so a single string comparison
// covers both. Sheet, columns and rows appear only when set, which lets a case prove that a value
// was not kept.
std::string declared(const std::map<std::string, Lookup>& lookups, const Diagnostics& diagnostics) {
    // Both tables are indexed by the enum's numeric value, so their order must match the
    // declarations of the column types and load modes. A new enum value needs its name here, or
    // the index runs past the end.
    static constexpr const char* type_names[] = {"string", "integer", "number", "boolean", "date"};
    static constexpr const char* load_names[] = {"auto", "inline", "temp_table"};
    std::string text;
    // The map is ordered by name and compares bytes, so `X` comes before `x` in the expected text.
    for (const auto& [name, lookup] : lookups) {
        text +=
            name + " " + lookup.file.generic_string() + " load=" + load_names[static_cast<int>(lookup.load)];
        if (lookup.sheet) text += " sheet=" + *lookup.sheet;
        for (const auto& [column, type] : lookup.columns)
            text += " " + column + ":" + type_names[static_cast<int>(type)];
        if (lookup.rows) text += " rows=" + lookup.rows->dump();
        text += "\n";
    }
    for (const auto& diagnostic : diagnostics) text += diagnostic_text(diagnostic) + "\n";
    return text;
}

// Creates the files in a fresh project and hands the parser paths relative to its root, which is
// why the messages begin with `lookups/`.
std::string declare(const LookupDeclarationCase& c) {
    TempProject project;
    std::vector<std::filesystem::path> files;
    for (const auto& [path, content] : c.files) {
        const std::string relative = std::string("lookups/") + path;
        project.file(relative, content);
        files.push_back(relative);
    }
    Diagnostics diagnostics;
    auto lookups = parse_lookup_config(project.root(), files, diagnostics);
    return declared(lookups, diagnostics);
}

// One data file and one YAML file of the same name form a single lookup, with the YAML as its
// config. Two data files, or two YAML files, are a duplicate: no lookup is declared, and the error
// sits at the second file while naming them all. Names keep their case, so `X.CSV` and `x.xlsx`
// are two lookups, and `countries.yml` is no config for `Countries.csv` and has to bring its own
// rows. Files of unknown kinds declare nothing.
TEST(LookupDeclarations, DataFilesConfigsAndDuplicates) {
    const LookupDeclarationCase cases[] = {
        {{{"countries.csv", "code\n"}}, "countries lookups/countries.csv load=auto\n"},
        {{{"countries.csv", ""},
          {"countries.yml", "columns: {code: string, population: integer}\nsheet: S\n"}},
         "countries lookups/countries.csv load=auto sheet=S code:string population:integer\n"},
        {{{"X.CSV", ""}, {"x.xlsx", ""}, {"X.yaml", "load: temp_table\n"}, {".env", ""}, {"notes", ""}},
         "X lookups/X.CSV load=temp_table\nx lookups/x.xlsx load=auto\n"},
        {{{"countries.csv", ""}, {"countries.json", ""}},
         "error[duplicate-lookup]: lookups/countries.json: lookup `countries` is defined more than once: "
         "lookups/countries.csv, lookups/countries.json\n"},
        {{{"x.yml", ""}, {"x.yaml", ""}},
         "error[duplicate-lookup]: lookups/x.yaml: lookup `x` is defined more than once: lookups/x.yml, "
         "lookups/x.yaml\n"},
        {{{"x.csv", ""}, {"x.yml", ""}, {"x.yaml", ""}, {"x.md", ""}},
         "error[duplicate-lookup]: lookups/x.yml: lookup `x` is defined more than once: lookups/x.csv, "
         "lookups/x.yml, lookups/x.yaml, lookups/x.md\n"},
        {{{"a/x.csv", ""}, {"b/x.csv", ""}},
         "error[duplicate-lookup]: lookups/b/x.csv: lookup `x` is defined more than once: lookups/a/x.csv, "
         "lookups/b/x.csv\n"},
        {{{"x.md", ""}, {"x.csv", ""}, {"y.ods", ""}, {"z.xlsb", ""}}, "x lookups/x.csv load=auto\n"},
        {{{"2020.csv", ""}, {"my-list.csv", ""}, {"a.b.csv", ""}},
         "error[invalid-lookup]: lookups/2020.csv: lookup name `2020` must be letters, digits and `_`, not "
         "starting with a digit\n"
         "error[invalid-lookup]: lookups/a.b.csv: lookup name `a.b` must be letters, digits and `_`, not "
         "starting "
         "with a digit\n"
         "error[invalid-lookup]: lookups/my-list.csv: lookup name `my-list` must be letters, digits and `_`, "
         "not "
         "starting with a digit\n"},
        {{{"Countries.csv", ""}, {"countries.yml", "columns: {a: string}\n"}},
         "Countries lookups/Countries.csv load=auto\n"
         "error[invalid-lookup]: lookups/countries.yml: a .yml lookup written as a map needs `rows:`\n"},
    };
    // The first file's name labels a failing case.
    for (const auto& c : cases) EXPECT_EQ(declare(c), c.expected) << c.files[0].first;
}

TEST(LookupDeclarations, ConfigFindings) {
    const LookupDeclarationCase cases[] = {
        {{{"r.csv", ""}, {"r.yml", "sheet: Rates\nrows: [{a: 1}]\n"}},
         "error[invalid-lookup]: lookups/r.yml:2: unknown key `rows` in lookup config (expected: columns, "
         "sheet, "
         "load)\n"},
        {{{"r.yml", "rows: [{a: 1}]\nsheet: Rates\n"}},
         "error[invalid-lookup]: lookups/r.yml:2: unknown key `sheet` in lookup config (expected: columns, "
         "sheet, load, rows)\n"},
        {{{"r.csv", ""}, {"r.yml", "columns: [a, b]\n"}},
         "error[invalid-lookup]: lookups/r.yml:1: `columns` must map column names to types\n"},
        {{{"r.csv", ""}, {"r.yml", "columns:\n  a: text\n  b: 5\n  c: integer\n  d: Date\n"}},
         "error[invalid-lookup]: lookups/r.yml:2: column `a` has type `text`; use string, integer, number, "
         "boolean or date\n"
         "error[invalid-lookup]: lookups/r.yml:5: column `d` has type `Date`; use string, integer, number, "
         "boolean or date\n"},
        {{{"r.csv", ""}, {"r.yml", "load: always\n"}},
         "error[invalid-lookup]: lookups/r.yml:1: `load` must be auto, inline or temp_table\n"},
        {{{"r.csv", ""}, {"r.yml", "header: 1\nload: always\nskip: 2\n"}},
         "error[invalid-lookup]: lookups/r.yml:1: unknown key `header` in lookup config (expected: columns, "
         "sheet, load)\n"
         "error[invalid-lookup]: lookups/r.yml:3: unknown key `skip` in lookup config (expected: columns, "
         "sheet, "
         "load)\n"
         "error[invalid-lookup]: lookups/r.yml:2: `load` must be auto, inline or temp_table\n"},
        {{{"r.csv", ""}, {"r.yml", "- a\n- b\n"}},
         "error[invalid-lookup]: lookups/r.yml: a lookup config must be a map (`columns`, `sheet`, "
         "`load`)\n"},
        {{{"r.yml", "just text\n"}},
         "error[invalid-lookup]: lookups/r.yml: a .yml lookup is a list of rows, or a map with `rows:` (and "
         "optional `columns`, `load`)\n"},
        {{{"r.yml", "columns: {a: [x]}\n"}},
         "error[invalid-lookup]: lookups/r.yml: a .yml lookup written as a map needs `rows:`\n"},
        {{{"r.yml", "rows: [{\n"}},
         "error[yaml-syntax]: lookups/r.yml:2: invalid YAML: did not find expected node content while "
         "parsing a flow node\n"},
    };
    // The last file is the config in each of these cases, so its content labels a failure better
    // than a file name they share.
    for (const auto& c : cases) EXPECT_EQ(declare(c), c.expected) << c.files.back().second;
}

// A YAML file without a data file carries the rows itself, either as the whole document or under
// `rows:`. The rows are kept as they were written, so `{code: FR}` stays without an `n` here and
// gains no null.
TEST(LookupDeclarations, YamlRowsAsAListOrUnderRows) {
    const LookupDeclarationCase cases[] = {
        {{{"r.yml", "- {code: DE, n: 1}\n- {code: FR}\n"}},
         R"(r lookups/r.yml load=auto rows=[{"code":"DE","n":1},{"code":"FR"}])"
         "\n"},
        {{{"r.yaml", "columns: {n: integer}\nload: inline\nrows:\n  - {n: 2}\n"}},
         R"(r lookups/r.yaml load=inline n:integer rows=[{"n":2}])"
         "\n"},
        // A value that is not a text, as a column type or a sheet, is neither reported nor kept.
        {{{"r.xlsx", ""}, {"r.yml", "columns: {a: 5}\nsheet: 3\n"}}, "r lookups/r.xlsx load=auto\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(declare(c), c.expected) << c.files.back().second;
}

// Only the last extension is taken off, so `a.b.csv` is named `a.b`, which the name rule then
// refuses. A leading dot starts a name and not an extension: `.env` keeps its whole name and
// `.csv` is no data file. Extensions match in either case.
TEST(LookupDeclarations, NamesAndKinds) {
    EXPECT_EQ(lookup_name_of("lookups/countries.csv"), "countries");
    EXPECT_EQ(lookup_name_of("lookups/a.b.csv"), "a.b");
    EXPECT_EQ(lookup_name_of("lookups/.env"), ".env");
    // The byte FF can't occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are EF BF
    // BD. This keeps the name printable in a message.
    EXPECT_EQ(lookup_name_of("lookups/bad\xFF.csv"), "bad\xEF\xBF\xBD");
    EXPECT_TRUE(is_lookup_data_file("a/X.JSONL"));
    EXPECT_FALSE(is_lookup_data_file("a/x.ods"));
    EXPECT_FALSE(is_lookup_data_file("a/.csv"));
    EXPECT_TRUE(is_yaml_file("x.YML"));
    for (const char* good : {"a", "_", "A_1", "countries"}) EXPECT_TRUE(lookup_name_regex(good)) << good;
    // The rule allows ASCII letters only, so `é` is refused, as is the empty name.
    for (const char* bad : {"", "1a", "a-b", "a b", "é", "a.b"}) EXPECT_FALSE(lookup_name_regex(bad)) << bad;
}

}  // namespace
}  // namespace kiv
