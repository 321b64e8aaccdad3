/*
 * Checks the manifest made from a loaded project, from its exact text and checksums to the file on
 * disk. The tests write a small project into a temporary folder, load it and build the manifest,
 * then compare it with a committed file, with a second build or with single members. Many share
 * the project of `write_shop`, so a change there reaches several tests as well as the golden file.
 * Secrets go into a shared store and have to be registered before the text that should mask them
 * is made.
 */
#include <algorithm>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/build_manifest.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/manifest/report_errors.h"
#include "kiv-core/src/manifest/write_manifest.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/temp_project.h"
#include "lib/digest/sha256.h"
#include "lib/os/read_file.h"

namespace kiv::testing {
namespace {

using Json = nlohmann::ordered_json;

// Points into the source tree, so an update run rewrites the committed file itself.
const std::filesystem::path golden_folder =
    std::filesystem::path(KIV_SOURCE_DIR) / "kiv-core/tests/manifest/golden";

// Compares with the committed file; KIV_UPDATE_GOLDEN=1 writes it instead.
void expect_golden(const std::string& name, const std::string& text) {
    const std::filesystem::path path = golden_folder / name;
    // Being set is what counts, whatever the value. Nothing is compared in such a run, so the new
    // file has to be read through before it is committed.
    if (std::getenv("KIV_UPDATE_GOLDEN")) {
        // Binary mode keeps line feeds as they are on Windows, where text mode would write two
        // characters for each.
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    auto expected = os::read_whole_file(path);
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(expected) << path;
    EXPECT_EQ(text, *expected);
}

// Two reports: `sales`, managed, with two Sets, two outputs and destinations; `adhoc`, a bare
// `.sql` file that no YAML lists. A source whose schema fails to render, a schedule of one Set,
// declared plugins and an extension.
void write_shop(TempProject& p) {
    // Other tests lean on details here: `us` is the second Set of `sales`, `nightly` runs the Set
    // `eu`, `note.md` is a template of `sales`, and `lines.sql` belongs to `sales` alone. Maps
    // such as `{z: 1, a: 2}` are out of order on purpose of the ordering checks. The names
    // `no_such_name` and `nope` are defined nowhere, so a schema and a table identifier fail to
    // render.
    p.file("kiv_project.yml",
           "name: shop\ndefault_profile: main\ntimezone: Europe/Berlin\nvars: {year: 2024}\n")
        .file("profiles.yml",
              "connections:\n"
              "  main: {targets: {dev: {type: sqlite, path: shop.db}}}\n"
              "destinations:\n"
              "  mail: {targets: {dev: {type: smtp, host: mail.example.org}}}\n")
        .file("dependencies.yml",
              "extensions:\n  - {name: mcp, version: 1.2.0}\n"
              "plugins:\n  - {name: xlsx, version: '^1.2'}\n  - {name: smtp, github: acme/kiv-smtp}\n"
              "  - {name: sqlite, local: ../sqlite}\n")
        .file("sources.yml",
              "sources:\n"
              "  - name: shop\n"
              "    description: The shop's database\n"
              "    schema: \"{{ no_such_name }}\"\n"
              "    quoting: {identifier: true}\n"
              "    meta: {z: 1, a: 2}\n"
              "    tables:\n"
              "      - name: sales\n"
              "        identifier: \"sales_{{ var('year') }}\"\n"
              "        columns: [{name: amount, data_type: numeric}, {name: id, description: Key}]\n"
              "      - name: refunds\n"
              "        identifier: \"{{ nope }}\"\n"
              "        quoting: {identifier: false, schema: true}\n"
              "        tags: [money]\n"
              "      - name: customers\n"
              "  - name: crm\n"
              "    database: \"crm_{{ run.target }}\"\n"
              "    tables: [{name: accounts}]\n")
        .file("schedules.yml",
              "- {name: nightly, report: sales, set: eu, cron: '0 6 * * *', vars: {z: 1, a: 2}}\n")
        .file("macros/money.sql", "{% macro money(x) %}round({{ x }}, 2){% endmacro %}\n")
        .file("templates/note.md", "Sales: {{ results.totals.value }}\n")
        .file("reports/sales/totals.sql", "select sum(amount) as total from sales\n")
        .file("reports/sales/lines.sql", "select * from {{ source('crm', 'accounts') }}\n")
        .file("reports/sales/sales.yml",
              "description: Daily sales\n"
              "meta: {owner: finance, b: 2, a: 1.5}\n"
              "tags: [daily, finance]\n"
              "queries:\n"
              "  - totals\n"
              "  - {query: lines, tab_name: Lines, header: true, columns: {amount: {format: '#,##0.00', "
              "width: 12}}}\n"
              "var_schema:\n"
              "  region: {type: enum, allowed: [eu, us], required: true, description: Sales region}\n"
              "sets:\n"
              "  - {name: eu, vars: {region: eu}}\n"
              "  - {name: us, vars: {region: us}, queries: [totals]}\n"
              "output:\n"
              "  - name: book\n"
              "    format: xlsx\n"
              "    freeze_header: true\n"
              "    destination:\n"
              "      - {profile: local, path: out/sales.xlsx}\n"
              "      - {profile: mail}\n"
              "  - name: note\n"
              "    format: message\n"
              "    file: note.md\n"
              "    destination: {profile: mail, attach: [book]}\n")
        .file("reports/adhoc.sql", "select 1 as one\n");
}

TEST(Manifest, GoldenTwoReportProject) {
    TempProject p;
    write_shop(p);
    LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project) << p.findings(loaded);
    // This warning is the whole list: the source templates that can't render are no findings of
    // the load.
    EXPECT_EQ(
        p.findings(loaded),
        "warning[unmanaged-report]: reports/adhoc.sql: `adhoc` is an unmanaged report (no YAML lists it in "
        "`queries:`); unmanaged reports are for quick tests \u2014 add a YAML to make it a managed report");
    expect_golden("shop.json", pretty_json_text(project_manifest(*loaded.project, nullptr)));
}

// Two loads whose maps were filled in different orders give the same text.
TEST(Manifest, InsertionOrderDoesNotChangeTheText) {
    TempProject p;
    write_shop(p);
    LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project);
    const std::string first = pretty_json_text(project_manifest(*loaded.project, nullptr));

    // Works on a copy, so the project that gave the first text stays as loaded.
    Project shuffled = *loaded.project;
    // A fixed seed gives the same random numbers on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Ordered JSON keeps the order of insertion, so the members are collected and put back last to
    // first: `{z: 1, a: 2}` becomes `{a: 2, z: 1}`. Only the top level is turned round; nested
    // values are copied unchanged.
    auto reverse_object = [](Json& object) {
        Json reversed = Json::object();
        std::vector<std::pair<std::string, Json>> items;
        for (auto& [key, value] : object.items()) items.emplace_back(key, value);
        std::reverse(items.begin(), items.end());
        for (auto& [key, value] : items) reversed[key] = value;
        object = reversed;
    };
    for (auto& [name, source] : shuffled.sources) reverse_object(source.meta);
    for (Schedule& schedule : shuffled.schedules) reverse_object(schedule.vars);
    // The order of the reports, Sets and outputs stays as it is; only the maps inside them are
    // reversed.
    for (Report& report : shuffled.reports) {
        reverse_object(report.meta);
        for (Set& binding : report.sets) {
            reverse_object(binding.vars);
            for (Output& output : binding.outputs) reverse_object(output.options);
        }
    }
    // The file list feeds the project's checksum, which must not depend on the order in which
    // files were found.
    std::shuffle(shuffled.project_files.begin(), shuffled.project_files.end(), random);
    EXPECT_EQ(pretty_json_text(project_manifest(shuffled, nullptr)), first);
}

// The values the load was given reach the sources' templates.
TEST(Manifest, SourcesRenderWithTheLoadsValues) {
    TempProject p;
    p.file("kiv_project.yml", "name: shop\nvars: {region: us}\n")
        .file("sources.yml",
              "sources:\n"
              "  - name: crm\n"
              "    database: \"crm_{{ var('region') }}_{{ run.date.year }}\"\n"
              "    tables: [{name: accounts}]\n");
    LoadOptions options;
    // The project file says `us`, so `eu` in the result shows that a value given to the load wins
    // over the project's own.
    options.vars = Json{{"region", "eu"}};
    // Only the year reaches the template; 2031 can't be mistaken for a default taken from today's
    // date.
    options.run_date = dates::days_from_civil(2031, 5, 2);
    LoadResult loaded = p.load(options);
    ASSERT_TRUE(loaded.project) << p.findings(loaded);
    EXPECT_EQ(project_manifest(*loaded.project, nullptr)["sources"]["crm"]["database"], "crm_eu_2031");
}

// Reading a missing key of a const JSON object is undefined, so the report must be in the
// manifest.
std::string report_checksum(const Json& manifest, const std::string& report) {
    return manifest["reports"][report]["checksum"].get<std::string>();
}

TEST(Manifest, ChecksumsFollowTheFilesTheyCover) {
    TempProject p;
    write_shop(p);
    // Loads afresh each time, since the edits are made on disk. The project is used unchecked, so
    // each edit must leave it loadable.
    auto build = [&] {
        LoadResult loaded = p.load();
        return project_manifest(*loaded.project, nullptr);
    };
    const Json before = build();

    // From here on each build is compared with the one just before it, so a difference can come
    // from one edit only. A query of a managed report changes that report's checksum and neither
    // the other report's nor the project's.
    p.file("reports/sales/lines.sql", "select id from sales\n");
    const Json sql_edited = build();
    EXPECT_NE(report_checksum(sql_edited, "sales"), report_checksum(before, "sales"));
    EXPECT_EQ(report_checksum(sql_edited, "adhoc"), report_checksum(before, "adhoc"));
    EXPECT_EQ(sql_edited["project"]["checksum"], before["project"]["checksum"]);

    // The macro counts for the project as a whole. No report checksum follows it, so a reader who
    // wants to spot any change has to look at both.
    p.file("macros/money.sql", "{% macro money(x) %}round({{ x }}, 4){% endmacro %}\n");
    const Json macro_edited = build();
    EXPECT_NE(macro_edited["project"]["checksum"], sql_edited["project"]["checksum"]);
    EXPECT_EQ(report_checksum(macro_edited, "sales"), report_checksum(sql_edited, "sales"));

    // A bare report's own file counts for the project too; a template counts for its report only.
    p.file("reports/adhoc.sql", "select 2 as two\n");
    const Json bare_edited = build();
    EXPECT_NE(bare_edited["project"]["checksum"], macro_edited["project"]["checksum"]);
    EXPECT_NE(report_checksum(bare_edited, "adhoc"), report_checksum(macro_edited, "adhoc"));
    p.file("templates/note.md", "Sales changed\n");
    const Json template_edited = build();
    EXPECT_EQ(template_edited["project"]["checksum"], bare_edited["project"]["checksum"]);
    EXPECT_NE(report_checksum(template_edited, "sales"), report_checksum(bare_edited, "sales"));
}

TEST(Manifest, EmptyProjectHasEmptyMapsAndNoExtensions) {
    TempProject p;
    p.file("kiv_project.yml", "name: empty\n");
    LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project);
    const Json manifest = project_manifest(*loaded.project, nullptr);
    // Empty sections stay in the manifest as `{}` or `[]`, while `extensions` is left out
    // altogether.
    EXPECT_EQ(manifest["reports"], Json::object());
    EXPECT_EQ(manifest["schedules"], Json::object());
    EXPECT_EQ(manifest["sources"], Json::object());
    EXPECT_EQ(manifest["plugins"], Json::array());
    EXPECT_FALSE(manifest.contains("extensions"));
    // With one file in the project, its checksum is simply the digest of that file, path and
    // length included.
    EXPECT_EQ(manifest["project"]["checksum"], digest_files(p.root(), {"kiv_project.yml"}));
    // Comparing the dumped text pins the set of members and their order together. The target is
    // `dev` although the project names none.
    EXPECT_EQ(manifest["project"].dump(), R"({"checksum":")" +
                                              manifest["project"]["checksum"].get<std::string>() +
                                              R"(","name":"empty","target":"dev"})");
}

TEST(Manifest, SelectionListsWhatWasChosenAndUnknownSchedulesAsNull) {
    TempProject p;
    write_shop(p);
    LoadResult loaded = p.load();
    // The reference points into `loaded`, which has to outlive it. The search result is used
    // without a check, as `write_shop` is sure to define `sales`.
    const Report& sales = *std::find_if(loaded.project->reports.begin(), loaded.project->reports.end(),
                                        [](const Report& r) { return r.name == "sales"; });
    // Picks the report `sales` with its second Set alone, and two schedule names of which only
    // `nightly` exists.
    const Json manifest = build_manifest(*loaded.project, {ListedReport{&sales, {&sales.sets[1]}}},
                                         {"weekly", "nightly"}, nullptr);
    EXPECT_EQ(manifest["reports"].size(), 1u);
    ASSERT_EQ(manifest["reports"]["sales"]["bindings"].size(), 1u);
    EXPECT_EQ(manifest["reports"]["sales"]["bindings"][0]["set"], "us");
    // An unknown name keeps its entry with a null value, so it can be told from a schedule that
    // wasn't asked for.
    EXPECT_EQ(manifest["schedules"]["weekly"], nullptr);
    // A schedule lists its own bindings whatever was selected: `eu` appears here although only
    // `us` was chosen above.
    EXPECT_EQ(manifest["schedules"]["nightly"]["bindings"].dump(), R"([{"report":"sales","set":"eu"}])");
}

TEST(Manifest, ErrorTextsMarkTheirReportInvalid) {
    TempProject p;
    write_shop(p);
    // Replaces the report's YAML with one that has an unknown key. The load still returns a
    // project, and the error is tied to the report.
    p.file("reports/sales/sales.yml", "queries: [totals]\nbogus: 1\n");
    LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project);
    const ReportErrors errors = diagnostics_for_selection(*loaded.project, loaded.diagnostics);
    // One entry means that `adhoc`, which has just a warning, is not in the map.
    ASSERT_EQ(errors.size(), 1u);
    const Json manifest = project_manifest(*loaded.project, &errors);
    EXPECT_FALSE(manifest["reports"]["sales"]["valid"].get<bool>());
    EXPECT_EQ(manifest["reports"]["sales"]["errors"], Json(errors.at("sales")));
    EXPECT_TRUE(manifest["reports"]["adhoc"]["valid"].get<bool>());
    // A valid report has no `errors` member at all, not an empty list.
    EXPECT_FALSE(manifest["reports"]["adhoc"].contains("errors"));
}

// The text made one report at a time is the text of the whole tree: members in order around the
// reports, every line indented at its depth, keys and values masked, empty maps as `{}`.
TEST(Manifest, TextMadeReportByReportIsTheWholeTreesText) {
    TempProject p;
    write_shop(p);
    // This report brings the awkward cases together: a line feed and an accented letter in a text,
    // a secret in both a key and a value, an empty map, and an unknown key that causes an error.
    p.file("reports/z_last/z_last.yml",
           "description: \"two\\nlines \\u00e9\"\nqueries: [q]\n"
           "meta: {'key k3y-s3cr3t': 'value k3y-s3cr3t', empty: {}}\nbogus: 1\n")
        .file("reports/z_last/q.sql", "select 1\n");
    secret_store().register_literal_values({"k3y-s3cr3t"});
    LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project) << p.findings(loaded);
    const Project& project = *loaded.project;
    const ReportErrors errors = diagnostics_for_selection(project, loaded.diagnostics);
    // Without an error for this report the comparison below would never reach its list of error
    // texts.
    ASSERT_EQ(errors.count("z_last"), 1u);

    const std::string text = project_manifest_text(project, &errors);
    EXPECT_EQ(text, pretty_json_text(project_manifest(project, &errors)));
    // Equality alone would also hold if both ways let the secret through, so its absence is
    // checked separately.
    EXPECT_EQ(text.find("k3y-s3cr3t"), std::string::npos);
    EXPECT_NE(text.find("\"key *****\": \"value *****\""), std::string::npos);

    // Lists the last report first, with no Sets chosen, so both ways must agree on a selection
    // that doesn't follow the project's order.
    const std::vector<ListedReport> reversed{ListedReport{&project.reports.back(), {}},
                                             ListedReport{&project.reports.front(), {}}};
    EXPECT_EQ(manifest_text(project, reversed, {"nightly", "weekly"}, nullptr),
              pretty_json_text(build_manifest(project, reversed, {"nightly", "weekly"}, nullptr)));
    // No reports and no schedules: the members around the reports must still join up with nothing
    // between them.
    EXPECT_EQ(manifest_text(project, {}, {}, nullptr),
              pretty_json_text(build_manifest(project, {}, {}, nullptr)));
}

TEST(WriteManifest, ReturnsTheDigestOfTheWrittenTextAndRemoveIgnoresAMissingFile) {
    TempProject p;
    write_shop(p);
    p.file("reports/sales/sales.yml", "queries: [totals]\nmeta: {note: 'key s3cr3t-written here'}\n");
    secret_store().register_literal_values({"s3cr3t-written"});
    LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project);
    auto digest = write_manifest(*loaded.project, nullptr);
    ASSERT_TRUE(digest) << digest.error().message;
    const std::filesystem::path file = loaded.project->target_folder.path / "manifest.json";
    auto text = os::read_whole_file(file);
    ASSERT_TRUE(text);
    // The digest is that of the bytes on disk, so it covers the masked text and not the one with
    // the secret.
    EXPECT_EQ(*digest, digest::sha256_hex(*text));
    EXPECT_EQ(text->find("s3cr3t-written"), std::string::npos);
    EXPECT_NE(text->find("key ***** here"), std::string::npos);
    // After the write the target folder also holds `.kiv_target` beside the manifest.
    EXPECT_TRUE(std::filesystem::exists(loaded.project->target_folder.path / ".kiv_target"));

    remove_manifest(loaded.project->target_folder.path);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The file is already gone by now, so this second call has to pass quietly.
    remove_manifest(loaded.project->target_folder.path);
}

TEST(WriteManifest, ATargetFolderThatCantBeMadeIsReported) {
    TempProject p;
    // `blocker` is a plain file, so no folder can be made beneath it, whatever rights the test
    // runs with.
    p.file("kiv_project.yml", "name: shop\n").file("blocker", "");
    LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project);
    Project project = *loaded.project;
    // The path is changed on a copy after loading, so the failure comes from the write and not
    // from the load.
    project.target_folder.path = p.path("blocker/target");
    auto digest = write_manifest(project, nullptr);
    ASSERT_FALSE(digest);
    // Only the start is compared, up to the colon; the reason that follows is left open.
    EXPECT_TRUE(
        digest.error().message.starts_with("can't create " + p.path("blocker/target").string() + ": "))
        << digest.error().message;
}

}  // namespace
}  // namespace kiv::testing
