// `kiv ls` on sample projects: the text tables of reports and of sources, the manifest-shaped
// JSON, masking, and every refusal.
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using Json = nlohmann::ordered_json;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// Variables set in the developer's or the build machine's shell could change the target, date or
// profiles folder a listing sees, so they are removed for each run. A test that passes its own
// options to `ls` replaces this default and has to unset them itself.
const kiv_e2e::Options clean_environment{.unset = {"KIV_TIMEZONE", "KIV_RUN_AT", "KIV_RUN_DATE", "KIV_TARGET",
                                                   "KIV_TARGET_PATH", "KIV_PROFILES_DIR"}};

// Three reports in name order: `bare` (no Set, the default output, reads shop.orders), `crème_brûlée`
// (no Set, the default output, reads archive.orders_2019 on `warehouse`) and `sales` (Sets
// emea, us and apac, two outputs, one with a templated path). Sources declared out of name
// order, one without tables; two schedules of one Set each. The shop
// connection holds a literal password, which the paths repeat.
void write_listing_project(const SampleFolder& project) {
    // `default_profile` is what gives `bare` and the `emea` and `us` rows of `sales` their `shop`
    // connection, since none of them names a profile.
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    // The password makes `hunter2secret` a known secret of the project. The masking checks depend
    // on the same text appearing in the output path of `sales`, so change both together.
    project.file("profiles.yml",
                 "connections:\n"
                 "  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db, password: hunter2secret}\n"
                 "  warehouse:\n    targets:\n      dev: {type: sqlite, path: warehouse.db}\n"
                 "destinations:\n  files:\n    targets:\n      dev: {type: local}\n");
    // `apac` is left out on purpose: `sales.yml` declares it inline, so the listing has to cope
    // with shared Sets and a report's own Set side by side.
    project.file("sets.yml", "emea:\n  vars: {region: emea}\nus:\n  vars: {region: us}\n");
    // Each source covers a different cell of the sources table: `shop` has a profile and a table
    // with an `identifier`, `archive` has a database but no profile, and `drafts` has no tables at
    // all.
    project.file("sources.yml",
                 "sources:\n"
                 "  - name: shop\n    schema: main\n    profile: shop\n    tables:\n"
                 "      - name: orders\n      - name: customers\n        identifier: customer_table\n"
                 "  - name: archive\n    database: cold\n    schema: old\n    tables:\n"
                 "      - name: orders_2019\n"
                 "  - name: drafts\n    schema: x\n");
    // The Sets stand in an order that isn't alphabetical, so rows in the order emea, us, apac show
    // that the declared order is kept. `apac` overrides the profile, which puts `warehouse` in its
    // row alone. The `copy` output has no destination, so a row shows two formats but one
    // destination.
    project.file("reports/sales/sales.yml",
                 "queries: [sales]\n"
                 "sets:\n  - emea\n  - us\n  - name: apac\n    profile: warehouse\n"
                 "default_set: emea\n"
                 "output:\n"
                 "  - name: sales\n    format: csv\n"
                 "    destination: {profile: files, path: \"exports/{{ run.set }}-hunter2secret.csv\"}\n"
                 "  - name: copy\n    format: csv\n");
    project.file("reports/sales/sales.sql", "select 1 as a\n");
    // The query is called `creme` while the report and its folder carry the accents, so the listed
    // name can't have come from the SQL file.
    project.file("reports/crème_brûlée/crème_brûlée.yml", "queries: [creme]\nprofile: warehouse\n");
    project.file("reports/crème_brûlée/creme.sql", "select * from {{ source('archive', 'orders_2019') }}\n");
    project.file("reports/bare/bare.yml", "queries: [bare]\n");
    project.file("reports/bare/bare.sql", "select * from {{ source('shop', 'orders') }}\n");
    project.file("timings.yml", "morning: {cron: '0 6 * * *'}\n");
    project.file("schedules.yml",
                 "- {name: sales_daily, report: sales, set: emea, timing: morning}\n"
                 "- {name: us_daily, report: sales, set: us, timing: morning}\n");
}

// The project folder doubles as the profiles folder because the sample `profiles.yml` is written
// there. The extra words go last, after both folder options, so a test can pass selectors and
// options in whatever order it wants to try.
kiv_e2e::Result ls(const SampleFolder& project, std::vector<std::string> extra = {},
                   kiv_e2e::Options options = clean_environment) {
    std::vector<std::string> args = {"ls", "--project-dir", project.path(), "--profiles-dir", project.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kiv(args, options);
}

// The widths fit the full listing only. A column is as wide as its longest cell or its heading,
// plus two spaces: `emea` makes SET 4 wide and `csv, csv` makes FORMAT 8 wide. A narrower
// selection gives another header, so tests that select rows spell out their own.
const std::string report_header = "REPORT        SET   CONNECTIONS  FORMAT    DESTINATIONS\n";

TEST(Ls, ReportTableLinesUpByCharacters) {
    SampleFolder project;
    write_listing_project(project);
    const auto r = ls(project);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // `crème_brûlée` has 12 characters in 14 bytes: the column is 12 wide.
    EXPECT_EQ(r.out,
              report_header +
                  "bare          -     shop         csv       -\n"
                  "crème_brûlée  -     warehouse    csv       -\n"
                  "sales         emea  shop         csv, csv  files:exports/{{ run.set }}-*****.csv\n"
                  "sales         us    shop         csv, csv  files:exports/{{ run.set }}-*****.csv\n"
                  "sales         apac  warehouse    csv, csv  files:exports/{{ run.set }}-*****.csv\n");
    // Nothing is written to the target folder.
    EXPECT_FALSE(project.exists("target"));
}

// With no rows, the headings alone set the widths, so two spaces separate each pair. The project
// has neither a reports folder nor a `profiles.yml`, and still lists with exit code 0.
TEST(Ls, AProjectWithoutReportsPrintsTheHeaderAlone) {
    SampleFolder empty;
    empty.file("kiv_project.yml", "name: empty\n");
    const auto r = ls(empty);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "REPORT  SET  CONNECTIONS  FORMAT  DESTINATIONS\n");
}

TEST(Ls, SelectorsSetsAndSchedulesChooseTheRows) {
    SampleFolder project;
    write_listing_project(project);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> rows;  // the first cell and the SET cell of each row
    };
    // The expected rows follow report name order, not the order of the arguments: `sales bare`
    // still lists `bare` first. Within `sales` the Bindings keep the order of the report file.
    // `sales_daily` names Set `emea`, so selecting by that schedule leaves one of the three rows.
    const Case cases[] = {
        {{"sales"}, {"sales emea", "sales us", "sales apac"}},
        {{"-s", "sales", "bare"}, {"bare -", "sales emea", "sales us", "sales apac"}},
        // Two words and one word with a comma reach the selector as one text.
        {{"sales", "bare"}, {"bare -", "sales emea", "sales us", "sales apac"}},
        {{"sales,bare"}, {"bare -", "sales emea", "sales us", "sales apac"}},
        // Only the report that declares the Set, with that one Binding.
        {{"--set", "us"}, {"sales us"}},
        // `all` keeps the Bindings without a Set as well.
        {{"--set", "all"}, {"bare -", "crème_brûlée -", "sales emea", "sales us", "sales apac"}},
        {{"sales", "--set", "apac"}, {"sales apac"}},
        {{"--schedule", "sales_daily"}, {"sales emea"}},
    };
    for (const Case& c : cases) {
        const auto r = ls(project, c.args);
        // The message reads `c.args[0]`, so a case needs at least one argument.
        EXPECT_EQ(r.code, 0) << c.args[0] << r.err;
        std::vector<std::string> rows;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            // Extraction splits at whitespace, which drops the padding: `bare          -     shop`
            // becomes `bare -`. This works because neither a report name nor a Set name here
            // contains a space, and a missing Set is printed as `-` rather than left blank.
            std::istringstream cells(line);
            std::string report, set;
            cells >> report >> set;
            rows.push_back(report + " " + set);
        }
        EXPECT_EQ(rows, c.rows) << c.args[0] << " " << c.args.back() << "\n" << r.out;
    }
}

TEST(Ls, RefusalsGoToStandardErrorWithExitCodeTwo) {
    SampleFolder project;
    write_listing_project(project);
    SampleFolder no_schedules;
    no_schedules.file("kiv_project.yml", "name: p\n");
    struct Case {
        // The pointer doesn't own the project. Both sample folders are declared before the table
        // and so outlive it.
        const SampleFolder* project;
        std::vector<std::string> args;
        std::string error;
    };
    // The wording depends on the kind of term: a plain word may be a name, tag or folder, while
    // `tag:` names one kind only. An empty source or table name is looked up like another name and
    // reported as an empty pair of backquotes. In the last case `shop.orders` is found, `drafts.a`
    // isn't, and `other`, which is no `source:` term, is never complained about.
    const Case cases[] = {
        {&project, {"nosuch"}, "error: selector `nosuch` matches no report name, tag or folder"},
        {&project, {"tag:nothing"}, "error: selector `tag:nothing` matches no report"},
        {&project, {"--set", "nosuch"}, "error: no selected report declares Set `nosuch`"},
        {&project, {"bare", "--set", "us"}, "error: no selected report declares Set `us`"},
        {&project,
         {"--schedule", "weekly"},
         "error: no schedule `weekly`; valid names: sales_daily, us_daily"},
        {&no_schedules,
         {"--schedule", "weekly"},
         "error: no schedule `weekly`: this project's schedules.yml declares none"},
        {&project,
         {"--resource-type", "source", "tag:daily"},
         "error: with --resource-type source, select with `source:<source>` or `source:<source>.<table>`, "
         "not "
         "`tag:daily`"},
        {&project, {"--resource-type", "source", "source:"}, "error: no source ``"},
        {&project, {"--resource-type", "source", "source:nosuch.orders"}, "error: no source `nosuch`"},
        {&project, {"--resource-type", "source", "source:shop."}, "error: source `shop` has no table ``"},
        // Everything after the first dot is the table's name.
        {&project,
         {"--resource-type", "source", "-s", "source:shop.orders.x"},
         "error: source `shop` has no table `orders.x`"},
        // The first term that fails stops the listing.
        {&project,
         {"--resource-type", "source", "source:shop.orders;source:drafts.a,other"},
         "error: source `drafts` has no table `a`"},
    };
    for (const Case& c : cases) {
        const auto r = ls(*c.project, c.args);
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_EQ(r.out, "") << c.error;
        // Comparing the whole text, with one newline, also proves that no warning or second error
        // is printed along with the refusal.
        EXPECT_EQ(r.err, c.error + "\n");
    }
    // A selector that fails is reported in the selector's own words.
    const auto unknown = ls(project, {"source:nosuch"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with("error: ")) << unknown.err;
    EXPECT_NE(unknown.err.find("nosuch"), std::string::npos) << unknown.err;
}

// The argument parser refuses these before any project is read.
TEST(Ls, ConflictingArgumentsAreUsageErrors) {
    // Each case needs at least two words, because the failure message reads `args[0]` and
    // `args[1]`. `=x` has an empty variable name and `novalue` has no equals sign.
    const std::vector<std::string> cases[] = {
        {"sales", "-s", "bare"},
        {"--schedule", "daily", "sales"},
        {"--schedule", "daily", "-s", "sales"},
        {"--schedule", "daily", "--set", "us"},
        {"--var", "=x"},
        {"--var", "novalue"},
        {"--output", "yaml"},
        {"--resource-type", "table"},
    };
    for (const auto& args : cases) {
        // The project folder doesn't exist, so a parser that let one of these through would end in
        // a loading error instead of the usage text.
        std::vector<std::string> words = {"ls", "--project-dir", "/nonexistent/kiv-project"};
        words.insert(words.end(), args.begin(), args.end());
        const auto r = run_kiv(words, clean_environment);
        EXPECT_EQ(r.code, 2) << args[0] << " " << args[1];
        // The exit code can't tell the two apart, since a project that fails to load also ends
        // with 2. The usage line is what shows that the parser refused.
        EXPECT_TRUE(r.err.find("Usage: kiv ls") != std::string::npos) << r.err;
    }
}

TEST(Ls, AProjectThatDoesNotLoadPrintsItsFindings) {
    // The sample folder is left empty, so there is no `kiv_project.yml` to load. Even with
    // `--log-format json` the finding is expected as plain text on standard error.
    SampleFolder missing;
    const auto r = ls(missing, {"--log-format", "json"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error[project-file-missing]: ")) << r.err;
}

// Findings of a project that loads don't stop the listing.
TEST(Ls, FindingsOfALoadedProjectAreNoFailure) {
    SampleFolder project;
    write_listing_project(project);
    // This replaces the project file with one that has the unknown key `colour`. The finding it
    // causes must not show on standard error either.
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\ncolour: red\n");
    const auto r = ls(project, {"bare"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Only `bare` is listed, so the REPORT column shrinks to the 6 characters of its heading; the
    // 12 of `crème_brûlée` no longer count.
    EXPECT_EQ(r.out, "REPORT  SET  CONNECTIONS  FORMAT  DESTINATIONS\nbare    -    shop         csv     -\n");
}

// `EXPECT_EQ` is used because the `ASSERT_` macros return without a value and can't stand in a
// function that returns one. After a failed run the parse usually throws, which fails the test as
// well.
Json parse(const kiv_e2e::Result& r) {
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out);
}

// The manifest that `validate` writes. The plugins aren't declared: validate fails, and writes
// the manifest all the same.
Json validated_manifest(const SampleFolder& project) {
    // The result is dropped on purpose, since the exit code is a failure here. What matters is the
    // file it leaves in `target`.
    run_kiv({"validate", "--project-dir", project.path(), "--profiles-dir", project.path()},
            clean_environment);
    return Json::parse(project.read("target/manifest.json"));
}

// The listing's document is the manifest's, holding only what was selected.
TEST(Ls, JsonIsTheManifestOfTheSelection) {
    SampleFolder project;
    write_listing_project(project);
    const Json manifest = validated_manifest(project);
    // Emptying the file also means that the listings below can't take their answer from it: they
    // have to build the document from the project.
    project.file("target/manifest.json", "");  // so that a later write would show

    const Json everything = parse(ls(project, {"--output", "json"}));
    Json expected = manifest;
    // Schedules are listed only when one is selected, so a plain listing has an empty object here.
    // Assigning to the existing key keeps its place, which matters because `ordered_json` compares
    // objects with their key order.
    expected["schedules"] = Json::object();
    EXPECT_EQ(everything, expected);

    const Json us = parse(ls(project, {"--output", "json", "sales", "--set", "us"}));
    Json sales = manifest["reports"]["sales"];
    // Bindings follow the declared Sets: index 0 is `emea`, 1 is `us` and 2 is `apac`. The rest of
    // the report's record has to stay as the manifest has it.
    sales["bindings"] = Json::array({manifest["reports"]["sales"]["bindings"][1]});
    EXPECT_EQ(us["reports"], Json({{"sales", sales}}));
    // Choosing reports doesn't narrow the sources: all of them are still there, even though
    // `sales` reads none.
    EXPECT_EQ(us["sources"], manifest["sources"]);

    const Json daily = parse(ls(project, {"--output", "json", "--schedule", "sales_daily"}));
    sales["bindings"] = Json::array({manifest["reports"]["sales"]["bindings"][0]});
    EXPECT_EQ(daily["reports"], Json({{"sales", sales}}));
    // `us_daily` runs the same report but wasn't selected, so it must be absent.
    EXPECT_EQ(daily["schedules"], Json({{"sales_daily", manifest["schedules"]["sales_daily"]}}));

    EXPECT_EQ(project.read("target/manifest.json"), "");
}

TEST(Ls, JsonCarriesTheFindingsOfTheSelectedReports) {
    SampleFolder project;
    write_listing_project(project);
    // The unknown key `shade` makes the report invalid. `parse` still expects exit code 0, so an
    // invalid report is described in the document and doesn't fail the command.
    project.file("reports/bare/bare.yml", "queries: [bare]\nshade: blue\n");
    const Json document = parse(ls(project, {"--output", "json", "bare"}));
    EXPECT_EQ(document["reports"]["bare"]["valid"], false);
    EXPECT_TRUE(document["reports"]["bare"]["errors"].is_array());
}

TEST(Ls, SecretsAreMaskedUnlessTheProjectTurnsMaskingOff) {
    SampleFolder project;
    write_listing_project(project);
    // The first element spells out its type because the bare braces after it give the compiler
    // nothing to deduce the list's element type from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--output", "json"},
                                                 {"--resource-type", "source", "--output", "json"}}) {
        const auto r = ls(project, args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.find("hunter2secret"), std::string::npos) << r.out;
    }
    // Finding the masked path shows that the checks above passed because the secret was replaced,
    // not because the path was missing. The text around the secret is kept.
    EXPECT_NE(ls(project, {"--output", "json"}).out.find("-*****.csv"), std::string::npos);

    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\nmask_secrets: false\n");
    EXPECT_NE(ls(project, {"sales", "--set", "us"}).out.find("{{ run.set }}-hunter2secret.csv"),
              std::string::npos);
}

TEST(Ls, SourcesTableInNameOrder) {
    SampleFolder project;
    write_listing_project(project);
    // RELATION joins database, schema and table, leaving out a database that isn't declared:
    // `cold.old.orders_2019` but `main.orders`. An `identifier` takes the place of the name, so
    // `customers` reads `main.customer_table`. USED BY comes from the `source()` calls in the SQL.
    // `archive` has no profile, so its connection is left to the query, even though its one reader
    // names `warehouse`.
    const auto r = ls(project, {"--resource-type", "source"});
    EXPECT_EQ(r.code, 0) << r.err;
    // `drafts` declares no table and is never listed.
    EXPECT_EQ(r.out,
              "SOURCE               CONNECTION     RELATION              USED BY\n"
              "archive.orders_2019  (the query's)  cold.old.orders_2019  crème_brûlée\n"
              "shop.customers       shop           main.customer_table   (unused)\n"
              "shop.orders          shop           main.orders           bare\n");
}

TEST(Ls, SourceFiltersNarrowBothForms) {
    SampleFolder project;
    write_listing_project(project);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> tables;
    };
    // Several terms add up, whether joined by a comma, with or without a space, or given by
    // repeated `-s`. A table named twice is listed once, and the result is in name order whatever
    // the order of the terms.
    const Case cases[] = {
        {{}, {"archive.orders_2019", "shop.customers", "shop.orders"}},
        {{"source:shop"}, {"shop.customers", "shop.orders"}},
        {{"source:shop.orders"}, {"shop.orders"}},
        {{"source:shop.orders, source:archive"}, {"archive.orders_2019", "shop.orders"}},
        {{"-s", "source:shop.orders", "-s", "source:shop.orders"}, {"shop.orders"}},
        // A source without tables stays out even when it is named.
        {{"source:drafts"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--resource-type", "source"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto text = ls(project, args);
        EXPECT_EQ(text.code, 0) << text.err;
        std::vector<std::string> rows;
        std::istringstream lines(text.out);
        std::string line;
        std::getline(lines, line);
        // The header is printed even when no table is left, as for `source:drafts`, so the first
        // line can be dropped in every case.
        EXPECT_EQ(line.substr(0, 6), "SOURCE");
        while (std::getline(lines, line)) rows.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(rows, c.tables) << text.out;

        // The same words run again as JSON, so both forms are held to one expected list.
        args.insert(args.end(), {"--output", "json"});
        const Json document = parse(ls(project, args));
        std::vector<std::string> listed;
        for (const auto& [source, record] : document["sources"].items())
            for (const auto& [table, entry] : record["tables"].items())
                listed.push_back(source + "." + table);
        // `Json` keeps the keys in document order, so this compares the order of sources and
        // tables too, not just which ones are there.
        EXPECT_EQ(listed, c.tables) << document.dump();
    }
}

TEST(Ls, SourcesJsonIsTheManifestRecord) {
    SampleFolder project;
    write_listing_project(project);
    Json expected = validated_manifest(project)["sources"];
    // The manifest keeps a source without tables, while the listing of sources leaves it out.
    expected.erase("drafts");
    const auto r = ls(project, {"--resource-type", "source", "--output", "json"});
    // `sources` must be the only key: this form carries no reports or schedules.
    EXPECT_EQ(parse(r), Json({{"sources", expected}}));
    // Parsing accepts a document without a final newline, so the line end needs its own check.
    EXPECT_TRUE(r.out.ends_with("}\n"));

    const Json one =
        parse(ls(project, {"--resource-type", "source", "--output", "json", "source:shop.orders"}));
    Json shop = expected["shop"];
    // Filtering by table removes the other tables only; the source's own fields stay complete.
    shop["tables"].erase("customers");
    EXPECT_EQ(one, Json({{"sources", {{"shop", shop}}}}));
}

TEST(Ls, VarsReachTheLoadAndTheLaterOneWins) {
    SampleFolder project;
    write_listing_project(project);
    project.file("reports/crème_brûlée/crème_brûlée.yml",
                 "queries: [creme]\nprofile: \"{{ var('conn', 'shop') }}\"\n");
    // Both the default in the file and the first `--var` say `shop`. `warehouse` can therefore
    // appear only if the variables reach the loading of the report file and the second value
    // replaces the first.
    const auto r = ls(project, {"crème_brûlée", "--var", "conn=shop", "--var", "conn=warehouse"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Only this report is selected and it has no Set, so SET is 3 wide here, not 4 as in the full
    // table.
    EXPECT_NE(r.out.find("crème_brûlée  -    warehouse"), std::string::npos) << r.out;
}

}  // namespace
