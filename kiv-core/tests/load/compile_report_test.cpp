/*
 * Checks how a report's YAML, its folder's and project's settings and sets.yml combine into a
 * compiled report with its Sets, and which findings bad input gives. Each test passes its files to
 * `CompiledReportProject`, which writes them, loads the project and renders the findings as one
 * text. The tests compare that text, the compiled report, or both; several show that a report with
 * errors is still compiled from its usable parts. Expected line numbers count lines inside the
 * YAML strings, so a line added there shifts them.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/project/report.h"
#include "kiv-core/tests/load/test_scans.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A project with one query file, the given files, and profiles for the names the cases use.
struct CompiledReportProject {
    // Declared before `result`, so it is destroyed after it: the project's files outlast the load
    // result.
    TempProject p;
    LoadResult result;
    std::string findings;

    // The default project text sets no default profile, so a Binding gets a profile only when the
    // case's own files give one.
    explicit CompiledReportProject(const Files& files, const std::string& project = "name: shop\n") {
        // The files every case shares. The report `all` lists a, b and c, so each query has a user
        // even when the case's own report leaves some of them out.
        p.file("kiv_project.yml", project)
            .file("profiles.yml",
                  "connections:\n"
                  "  main: {targets: {dev: {type: duckdb}}}\n"
                  "  eu: {targets: {dev: {type: duckdb}}}\n"
                  "  folder: {targets: {dev: {type: duckdb}}}\n"
                  "destinations:\n"
                  "  mail: {targets: {dev: {type: smtp}}}\n"
                  "  share: {targets: {dev: {type: smb}}}\n")
            .file("reports/sales/a.sql", "select 1\n")
            .file("reports/sales/b.sql", "select 2\n")
            .file("reports/sales/c.sql", "select 3\n")
            .file("reports/all/all.yml", "queries: [a, b, c]\n");
        // The case's files have to be on disk before the load below, which reads the project once;
        // the findings are then taken from that result.
        for (const auto& [path, text] : files) p.file(path, text);
        result = p.load({}, pattern_services());
        findings = p.findings(result);
    }

    // Returns a reference into `result`, so the project object must live as long as the report is
    // used. An unknown name throws, which GoogleTest reports as a failure of the test.
    const Report& report(const std::string& name) const {
        for (const Report& r : result.project->reports) {
            if (r.name == name) return r;
        }
        throw std::runtime_error("no report " + name);
    }
};

// Keeps the order of the queries, so the expected texts check order as well as choice.
std::string names(const std::vector<Query>& queries) {
    std::string text;
    for (const Query& q : queries) text += (text.empty() ? "" : ",") + q.name;
    return text;
}

TEST(CompileReport, InheritedProfileTagsVarsAndTimezone) {
    // Three layers for one report: the project as a whole, the `sales` folder and the report's own
    // file.
    const std::string project =
        "name: shop\ndefault_profile: main\ntimezone: UTC\nvars: {a: 1, b: 2}\n"
        "reports:\n  +tags: [finance, daily]\n  sales:\n    +profile: folder\n    +vars: {b: 3, c: 4}\n"
        "    +timezone: Europe/Berlin\n";
    // Tags add up without repeats: finance and daily from the project, then only eu from the
    // report. For vars the nearer layer wins: a is 1, then 5; b is 2, then 3; c is 4 from the
    // folder. Declared defaults only fill gaps, so d becomes 7 while the default 9 for a is not
    // used.
    CompiledReportProject l(
        Files{{"reports/sales/r/r.yml",
               "queries: [a]\ntags: [daily, eu]\nvars: {a: 5}\ntimezone: Mars/Base\n"
               "var_schema:\n  d: {type: integer, default: 7}\n  a: {type: integer, default: 9}\n"}},
        project);
    EXPECT_EQ(l.findings,
              "error[invalid-timezone]: reports/sales/r/r.yml:4: report `r`: `timezone`: `Mars/Base` isn't a "
              "timezone; "
              "use an IANA name such as `UTC` or `Australia/Sydney`");
    const Report& r = l.report("r");
    EXPECT_EQ(r.tags, (std::vector<std::string>{"finance", "daily", "eu"}));
    // The report's invalid timezone is reported and then ignored, so the value of the nearest
    // outer layer applies: the folder's Europe/Berlin, not the project's UTC.
    EXPECT_EQ(r.timezone, "Europe/Berlin");
    // A report without `sets:` still gets exactly one Binding, and that one has no name.
    ASSERT_EQ(r.sets.size(), 1u);
    const Set& binding = r.sets[0];
    EXPECT_FALSE(binding.name);
    EXPECT_EQ(binding.vars.dump(), R"({"a":5,"b":3,"c":4,"d":7})");
    EXPECT_EQ(binding.profile, "folder");
    ASSERT_TRUE(binding.profile_origin);
    EXPECT_EQ(binding.profile_origin->label, "`+profile`");
    EXPECT_EQ(binding.profile_origin->file, "kiv_project.yml");
    // The origin points at the setting that won: `+profile` stands on the eighth line of the
    // project text, below the `default_profile` it overrides.
    EXPECT_EQ(binding.profile_origin->line, 8u);
}

TEST(CompileReport, ProfileOriginLabels) {
    struct Case {
        const char* what;
        std::string project;
        std::string report;
        // Absent when neither the report nor the project names a profile; the Binding then has no
        // origin at all.
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"the report's own", "name: shop\ndefault_profile: main\n", "queries: [a]\nprofile: eu\n",
         "`profile`"},
        {"the project's", "name: shop\ndefault_profile: main\n", "queries: [a]\n", "`default_profile`"},
        {"none", "name: shop\n", "queries: [a]\n", std::nullopt},
    };
    for (const Case& c : cases) {
        CompiledReportProject l(Files{{"reports/sales/r/r.yml", c.report}}, c.project);
        const Set& binding = l.report("r").sets.at(0);
        EXPECT_EQ(binding.profile_origin ? std::optional(binding.profile_origin->label) : std::nullopt,
                  c.label)
            << c.what;
    }
}

TEST(CompileReport, SetsAndTheirRules) {
    // Nine list entries, good and bad mixed. In sets.yml, `us:` has no body and is still a
    // declared Set that a report can refer to and extend.
    CompiledReportProject l(Files{{"sets.yml", "emea:\n  profile: eu\n  vars: {region: emea}\nus:\n"},
                                  {"reports/sales/r/r.yml",
                                   "queries: [a, b, c]\n"
                                   "default_set: gone\n"
                                   "sets:\n"
                                   "  - emea\n"
                                   "  - emea\n"
                                   "  - nowhere\n"
                                   "  - {name: inline, profile: main, queries: [c, a], vars: {x: 1}}\n"
                                   "  - {name: us, exclude: [b, zz]}\n"
                                   "  - {name: both, exclude: [a], queries: [b]}\n"
                                   "  - {name: gone}\n"
                                   "  - {profile: x}\n"
                                   "  - 5\n"}});
    EXPECT_EQ(
        l.findings,
        "error[duplicate-set]: reports/sales/r/r.yml:5: report `r` lists Set `emea` more than once\n"
        "error[unknown-set]: reports/sales/r/r.yml:6: report `r`: Set `nowhere` isn't declared in sets.yml\n"
        "error[unknown-query]: reports/sales/r/r.yml:8: report `r`, Set `us`: `exclude` names `zz`, which "
        "isn't "
        "in the report's `queries:`\n"
        "error[exclude-and-queries]: reports/sales/r/r.yml:9: report `r`, Set `both`: use either `exclude:` "
        "or "
        "`queries:`, not both\n"
        "error[invalid-field]: reports/sales/r/r.yml:11: report `r`: a `sets:` map entry needs a `name:`\n"
        "error[invalid-field]: reports/sales/r/r.yml:12: report `r`: `sets:` entries must be names or maps");
    const Report& r = l.report("r");
    // Five of the nine entries survive: the second emea, the undeclared nowhere, the map without a
    // name and the number 5 are dropped, each with its finding. The entries with a faulty
    // `exclude` stay.
    ASSERT_EQ(r.sets.size(), 5u);
    EXPECT_EQ(r.sets[0].name, "emea");
    EXPECT_EQ(r.sets[0].profile, "eu");
    EXPECT_EQ(r.sets[0].profile_origin->label, "`profile` of Set `emea`");
    EXPECT_EQ(r.sets[0].vars.dump(), R"({"region":"emea"})");
    EXPECT_EQ(r.sets[1].name, "inline");
    // A Set's own `queries` fixes the order, so c comes before a. An `exclude` keeps the report's
    // order instead.
    EXPECT_EQ(names(r.sets[1].queries), "c,a");
    // For a profile written in the report's `sets:` list, the origin is the line of that entry.
    EXPECT_EQ(r.sets[1].profile_origin->line, 7u);
    // The unknown name zz is reported, but b is still left out.
    EXPECT_EQ(names(r.sets[2].queries), "a,c");
    // With both `exclude` and `queries` given, neither is applied and the Set keeps all of the
    // report's queries.
    EXPECT_EQ(names(r.sets[3].queries), "a,b,c");
    EXPECT_EQ(r.sets[4].name, "gone");
    // `gone` compiled as an inline Set, so `default_set: gone` names one of them.
    EXPECT_FALSE(r.base_binding.name);
    EXPECT_TRUE(r.declares_sets);
}

TEST(CompileReport, DefaultSetRules) {
    // Pairs of a report's text and its complete findings. In the second, nowhere fails to resolve,
    // so it isn't among the compiled Sets and `default_set` gives a second error. In the third, an
    // empty `sets:` list still counts as declared and so clashes with `profile:`.
    const std::pair<std::string, std::string> cases[] = {
        {"queries: [a]\ndefault_set: x\n",
         "error[unknown-default-set]: reports/sales/r/r.yml:2: report `r`: `default_set` needs a `sets:` "
         "list"},
        {"queries: [a]\nsets: [nowhere]\ndefault_set: nowhere\n",
         "error[unknown-set]: reports/sales/r/r.yml:2: report `r`: Set `nowhere` isn't declared in sets.yml\n"
         "error[unknown-default-set]: reports/sales/r/r.yml:3: report `r`: `default_set` `nowhere` isn't one "
         "of the "
         "report's `sets:`"},
        {"queries: [a]\nprofile: main\nsets: []\n",
         "error[profile-and-sets]: reports/sales/r/r.yml:3: report `r` declares both `profile:` and `sets:`; "
         "use one "
         "or the other"},
    };
    for (const auto& [report, findings] : cases) {
        CompiledReportProject l(Files{{"reports/sales/r/r.yml", report}});
        EXPECT_EQ(l.findings, findings) << report;
    }
}

TEST(CompileReport, BaseBindingLeavesNoTrace) {
    // Every Set leaves `b` out, so its problems (an output naming it, its columns on csv) never show.
    CompiledReportProject l(Files{{"sets.yml", "eu: {profile: eu}\n"},
                                  {"reports/sales/r/r.yml",
                                   "queries: [a, {query: b, columns: {x: {width: 10}}}]\n"
                                   "output: {format: csv, destination: {profile: '{{ x }}'}}\n"
                                   "sets:\n  - {name: only_a, queries: [a]}\n"}});
    EXPECT_EQ(l.findings, "");
    const Report& r = l.report("r");
    // The base Binding keeps the report's full query list even though no Set runs b; only its
    // findings are left out.
    EXPECT_EQ(names(r.base_binding.queries), "a,b");
    EXPECT_EQ(names(r.sets.at(0).queries), "a");
}

TEST(CompileReport, ReportKeysOfTheWrongKind) {
    CompiledReportProject l(
        Files{{"reports/sales/r/r.yml",
               "queries: [a]\ndescription: [x]\nmeta: 3\ntags: a\nprofile: 5\nvars: [1]\nlocale: xx\n"
               "schedule: daily\nvar_schema: {v: {default: 1}}\n"}});
    EXPECT_EQ(
        l.findings,
        "error[invalid-field]: reports/sales/r/r.yml:2: `description` must be a string\n"
        "error[invalid-field]: reports/sales/r/r.yml:3: `meta` must be a map\n"
        "error[invalid-field]: reports/sales/r/r.yml:4: report `r`: `tags` must be a list of strings\n"
        "error[invalid-field]: reports/sales/r/r.yml:5: report `r`: `profile` must be a string\n"
        "error[invalid-field]: reports/sales/r/r.yml:6: report `r`: `vars` must be a map\n"
        "error[invalid-locale]: reports/sales/r/r.yml:7: report `r`: `locale`: unknown locale `xx`; use a "
        "language KIV "
        "knows (en, de, fr, it, es, nl, pt, sv, da, nb, no, fi, pl, cs, ja, zh, ko), optionally with a "
        "region "
        "(`de-DE`)\n"
        "error[schedule-moved]: reports/sales/r/r.yml:8: report `r`: `schedule` is no longer supported; "
        "declare "
        "schedules in schedules.yml as named entries (`name`, `report:`/`select:`, `cron`/`every`/`rrule`, "
        "optional `vars`)\n"
        "error[invalid-field]: reports/sales/r/r.yml:9: `var_schema` must map variable names to declarations "
        "with a "
        "supported type, default, allowed values, description, required flag, pattern and max_length");
    const Report& r = l.report("r");
    // The report's `meta` is still recorded as a layer with its file, although its value 3 was
    // refused as not being a map.
    ASSERT_EQ(r.meta_layers.size(), 1u);
    EXPECT_EQ(r.meta_layers[0].file, "reports/sales/r/r.yml");
    // The declaration of v has a default but no type; it is reported and the schema stays empty.
    EXPECT_TRUE(r.var_schema.empty());
}

TEST(CompileReport, VariableDeclarations) {
    // `n` breaks two rules at once: a pattern on a non-string type and a default of 1.5 for an
    // integer. The type written as `int` is named integer in the message. A name made only of
    // blanks counts as empty.
    CompiledReportProject l(
        Files{{"reports/sales/r/r.yml",
               "queries: [a]\nvar_schema:\n  n: {type: int, default: 1.5, pattern: x}\n  ' ': {type: "
               "string}\n"}},
        "name: shop\nvars: {n: 3}\n");
    EXPECT_EQ(
        l.findings,
        "error[invalid-field]: reports/sales/r/r.yml: variable names must be non-empty\n"
        "error[invalid-field]: reports/sales/r/r.yml: variable `n`: `pattern` applies only to type string\n"
        "error[invalid-field]: reports/sales/r/r.yml: variable `n` must have type integer");
    const Report& r = l.report("r");
    // Faulty declarations are reported but not removed, so both n and the blank name remain in the
    // schema.
    EXPECT_EQ(r.var_schema.size(), 2u);
    // The project's value stands over the declared default.
    EXPECT_EQ(r.sets.at(0).vars.dump(), R"({"n":3})");
}

}  // namespace
}  // namespace kiv::testing
