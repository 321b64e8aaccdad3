/*
 * Loads a report with a given `output:` value and compares the findings, or the outputs that were
 * read, with what is expected. `OutputLoad` does the work for most tests: its constructor writes a
 * fixed project around the value, loads it and keeps the project, the result and the findings text
 * together. The tables then hold just the YAML value and the exact findings, and each row gets a
 * fresh project so that nothing carries over. The last test builds its own project because it has
 * to change the `queries:` line, which `OutputLoad` fixes.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/project/report.h"
#include "kiv-core/tests/load/test_scans.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

// One report `r` over the queries a, b (and c with `tab: false`), with the output value given.
struct OutputLoad {
    TempProject p;
    LoadResult result;
    std::string findings;

    // `output` is pasted behind `output: ` on one line, so it has to be YAML flow style such as
    // `{name: x}` or `[{...}]`. `project` is the full text of kiv_project.yml, not an addition to
    // it.
    explicit OutputLoad(const std::string& output, const std::string& project = "name: shop\n") {
        // Several expected findings depend on these files: `mail` is the one destination that
        // exists, and note.md reads `results.zz`, a query that the report doesn't have. Since `c`
        // has `tab: false`, messages that list the output's queries name a and b alone.
        p.file("kiv_project.yml", project)
            .file("profiles.yml", "destinations:\n  mail: {targets: {dev: {type: smtp}}}\n")
            .file("reports/r/a.sql", "select 1")
            .file("reports/r/b.sql", "select 2")
            .file("reports/r/c.sql", "create temp table t as select 3")
            .file("templates/note.md", "{{ results.a }} {{ results.zz }}")
            .file("reports/r/r.yml", "queries: [a, b, {query: c, tab: false}]\noutput: " + output + "\n");
        result = p.load({}, pattern_services());
        findings = p.findings(result);
    }

    // Call it only after a load that gave a project with a report. `r` declares no `sets:`, and
    // its outputs are still found under a first Set. The reference points into `result`, so it is
    // valid no longer than this object.
    const std::vector<Output>& outputs() const { return result.project->reports.at(0).sets.at(0).outputs; }
};

TEST(Outputs, EntryKeys) {
    struct Case {
        const char* what;
        std::string output;
        std::string findings;
    };
    // One bad key doesn't hide the next: the second row gets a finding for each of its five keys,
    // and they come in the order of the checks, not of the YAML. Template bindings are counted
    // from 1 and checking goes on after a bad one, so entry 3, a bare number, is reported and
    // entry 4 still is checked for its `sheet:`. The bindings and the missing file are reported
    // even though a template doesn't apply to csv at all.
    const Case cases[] = {
        {"an empty entry is a csv output", "{}", ""},
        {"wrong shapes of the output's own keys",
         "{name: 2x, when: [1], extension: 'a b', format: 5, destination: []}",
         "error[invalid-field]: reports/r/r.yml: report `r`: `format` must be a format name (a string); the "
         "output "
         "is written as csv\n"
         "error[invalid-field]: reports/r/r.yml: report `r`: `output.destination` is an empty list; name at "
         "least one "
         "destination, or remove it to keep the output in target/\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`: `extension` must be a file extension "
         "like `aba` "
         "(no path, no spaces)\n"
         "error[invalid-field]: reports/r/r.yml: report `r`: output `name` must be an identifier (letters, "
         "digits, "
         "`_`)\n"
         "error[invalid-field]: reports/r/r.yml: report `r`: `when` must be a Jinja expression (a string)"},
        {"destinations: a list with a text, a path of another kind, an attach on a file output",
         "{destination: [{profile: mail, path: 3, attach: x}, text]}",
         "error[invalid-field]: reports/r/r.yml: report `r`: destination `mail`: `path` must be a string\n"
         "error[invalid-field]: reports/r/r.yml: report `r`: `output.destination` entry 2 must be a map\n"
         "error[invalid-destination-option]: reports/r/r.yml: report `r`: destination `mail`: `attach: x`: "
         "`attach` "
         "only applies to a message output"},
        {"a template on csv still checks its bindings",
         "{template: {file: t.xlsx, bindings: [{sheet: S, cell: A1, query: a}, {sheet: S, query: zz, anchor: "
         "1A}, "
         "3, {cell: B2}]}}",
         "error[invalid-output-option]: reports/r/r.yml: report `r`: `output.template` only applies to the "
         "xlsx "
         "format\n"
         "error[invalid-template]: reports/r/r.yml: report `r`: template binding 1: a single-cell binding "
         "needs "
         "exactly one of `value` or `query` + `column`\n"
         "error[invalid-template]: reports/r/r.yml: report `r`: template binding 2 uses query `zz`, which "
         "isn't one "
         "of this Binding's queries\n"
         "error[invalid-template]: reports/r/r.yml: report `r`: template binding 2: `anchor` `1A` isn't a "
         "valid cell "
         "reference\n"
         "error[invalid-template]: reports/r/r.yml: report `r`: template binding 3 must be a map\n"
         "error[invalid-template]: reports/r/r.yml: report `r`: template binding 4 needs a `sheet:`\n"
         "error[missing-template]: reports/r/r.yml: report `r`: template file `t.xlsx` doesn't exist"},
        {"an extension on xlsx", "{format: xlsx, extension: false}",
         "error[invalid-output-option]: reports/r/r.yml: report `r`: `extension` doesn't apply to xlsx "
         "(Excel only "
         "opens .xlsx workbooks)"},
    };
    for (const Case& c : cases) {
        OutputLoad l(c.output);
        // The whole text is compared, so an additional finding or a different order fails the row
        // too.
        EXPECT_EQ(l.findings, c.findings) << c.what;
    }
}

TEST(Outputs, ReadValues) {
    // The project's csv options form the base and the output's own are laid over them: `;`
    // replaces `,` while `quote` is inherited. The `attach` on a csv output would be a finding, as
    // the table above shows, but this test looks at the values read and not at the findings.
    OutputLoad l(
        "{extension: .tsv, when: false, destination: {profile: mail, attach: m, port: 25}, delimiter: ';'}",
        "name: shop\nformat_options: {csv: {delimiter: ',', quote: '\"', name: x}}\n");
    // Asserted, not expected, because the next line indexes the list.
    ASSERT_EQ(l.outputs().size(), 1u);
    const Output& o = l.outputs()[0];
    EXPECT_EQ(o.format, "csv");
    // The leading dot of `.tsv` is dropped.
    EXPECT_EQ(o.extension, "tsv");
    // An unquoted `false` is a YAML boolean; it is kept as the text of an expression. A list such
    // as `[1]` is refused instead.
    EXPECT_EQ(o.when, "false");
    // `name: x` from `format_options` is not among the options: `name` is one of the output's own
    // keys, not a csv option.
    EXPECT_EQ(o.options.dump(), R"({"delimiter":";","quote":"\""})");
    ASSERT_EQ(o.destinations.size(), 1u);
    // A single name becomes a one-item list.
    EXPECT_EQ(o.destinations[0].attach, std::vector<std::string>{"m"});
    // `port` isn't one of the destination's common keys like `profile` or `attach`, so it lands in
    // the options.
    EXPECT_EQ(o.destinations[0].options.dump(), R"({"port":25})");
}

TEST(Outputs, TheBindingsOutputList) {
    struct Case {
        const char* what;
        std::string output;
        std::string findings;
    };
    // Naming `b` twice is no finding, while the unknown `zz` is. Three outputs called `d` give one
    // finding, not two. `{}` and `{format: csv}` clash because both are unnamed csv, but
    // `{extension: txt}` would write another file. In the message row, `m` may read `outputs.f`
    // but not itself; `text` and `file` are both still checked although giving both is an error;
    // and of the names `n` attaches, `f` passes because it is a file output.
    const Case cases[] = {
        {"queries chosen from a list, in the Binding's order, once each",
         "[{name: x, queries: [b, a, b, zz]}, {name: y, queries: a}]",
         "error[unknown-query]: reports/r/r.yml: report `r`, output `x`: `queries` names `zz`, which isn't "
         "one of "
         "this Binding's queries\n"
         "error[invalid-field]: reports/r/r.yml: report `r`, output `y`: `queries` must be a list of query "
         "names"},
        {"three outputs of one name, and unnamed outputs writing one file",
         "[{name: d}, {name: d}, {name: d}, {}, {format: csv}, {extension: txt}]",
         "error[duplicate-output]: reports/r/r.yml: report `r`: output `d` is declared twice; output names "
         "must be "
         "unique\n"
         "error[duplicate-output]: reports/r/r.yml: report `r`: two unnamed `csv` outputs would write the "
         "same file; "
         "give each output a `name:`"},
        {"a query that feeds no output", "{queries: [a]}",
         "warning[unused-query]: reports/r/r.yml: report `r`: query `b` feeds no output; add it to an "
         "output's "
         "`queries:`, or give it `tab: false` if it only prepares later queries"},
        {"message options and templates",
         "[{name: f}, {name: m, format: message, text: '{{ results.b }}{{ outputs.f }}{{ outputs.m }}', "
         "file: "
         "note.md, max_rows: 2.5, colour: red, attach: [f]}, {name: n, format: message, title: 3, file: "
         "gone.md, "
         "destination: {profile: mail, attach: [m, n, f, zz]}}, {name: w, when: 'outputs.f'}, {name: u, "
         "when: "
         "'{{'}]",
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `m`: `colour` isn't an option of "
         "the "
         "`message` format; its options are text, file, title, max_rows\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `m`: `attach` isn't an option of "
         "the "
         "`message` format; its options are text, file, title, max_rows\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `m`: use either `text:` or "
         "`file:`, not "
         "both\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `m`: `max_rows` must be a "
         "positive whole "
         "number\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `m`: `text` reads `outputs.m`, "
         "which is "
         "this output itself\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `m`: `file` note.md reads "
         "`results.zz`, "
         "but `zz` isn't one of this output's queries (a, b)\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `n`: `title` must be a string\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `n`: message file `gone.md` "
         "doesn't "
         "exist (looked in the project root and templates/)\n"
         "error[invalid-destination-option]: reports/r/r.yml: report `r`, output `n`: destination `mail`: "
         "`attach: "
         "m`: `m` is a message; attach file outputs (its `.md` is linked with `outputs.m.location`)\n"
         "error[invalid-destination-option]: reports/r/r.yml: report `r`, output `n`: destination `mail`: "
         "`attach: "
         "n`: `n` is this output itself\n"
         "error[invalid-destination-option]: reports/r/r.yml: report `r`, output `n`: destination `mail`: "
         "`attach: "
         "zz`: no output of this report is named `zz`\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `w`: `when` reads `outputs.*`, "
         "but a "
         "file output's `when` is decided before anything is delivered; use `outputs.*` in a message output\n"
         "error[invalid-output-option]: reports/r/r.yml: report `r`, output `u`: `when` doesn't compile "
         "(line 1): "
         "unexpected end of template"},
        {"a message file outside the project", "{format: message, file: ../outside.md}",
         "error[invalid-output-option]: reports/r/r.yml: report `r`: can't read message file "
         "`../outside.md`: it "
         "leaves the project folder"},
        {"columns that only a csv output uses", "{queries: [a, b]}", ""},
    };
    for (const Case& c : cases) {
        OutputLoad l(c.output);
        EXPECT_EQ(l.findings, c.findings) << c.what;
    }
}

TEST(Outputs, ColumnsApplyOnlyToXlsx) {
    // `columns` sits on query `a`. One xlsx output that uses `a` is enough to accept it, even next
    // to a csv one. In the last row `a` feeds no output, so it gets the unused-query warning and
    // no second finding about `columns`.
    const std::pair<std::string, std::string> cases[] = {
        {"[{format: csv}]",
         "error[invalid-field]: reports/r/r.yml: report `r`: `columns` on query `a` only applies "
         "to the xlsx format"},
        {"[{format: csv}, {format: xlsx}]", ""},
        {"[{format: csv, queries: [b]}]",
         "warning[unused-query]: reports/r/r.yml: report `r`: query `a` feeds no output; add it to an "
         "output's "
         "`queries:`, or give it `tab: false` if it only prepares later queries"},
    };
    for (const auto& [output, findings] : cases) {
        TempProject p;
        // No profiles.yml is needed, as nothing in this project names a profile.
        p.file("kiv_project.yml", "name: shop\n")
            .file("reports/r/a.sql", "select 1")
            .file("reports/r/b.sql", "select 2")
            .file("reports/r/r.yml",
                  "queries: [{query: a, columns: {x: {width: 10}}}, b]\noutput: " + output + "\n");
        EXPECT_EQ(p.findings(p.load({}, pattern_services())), findings) << output;
    }
}

}  // namespace
}  // namespace kiv::testing
