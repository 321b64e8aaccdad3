/*
 * Loads small projects from disk, runs `check_plugin_options` on them and compares the diagnostics
 * as text, together with the requests each plugin logged. `PluginFolder` installs the test plugin
 * under several names, each with a JSON spec beside it that sets its capabilities and answers.
 * `Checked` joins such a folder to a temporary project with ready-made profiles. A test adds or
 * declares its plugins and writes its report files first, because `run` writes the dependency list
 * and loads the project at that moment. The request logs show what the diagnostics can't: how
 * often a plugin was asked, and with which options.
 */
#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/option_checks.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/tests/temp_project.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/idle_plugins.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/install/plugin_manifest.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Installed packages, each the test plugin started under its own name and told what to be.
class PluginFolder {
  public:
    explicit PluginFolder(fs::path root) : root_(std::move(root)) {}

    // Installs one plugin as version 1.0.0 and declares it. `errors` maps the text of an option
    // set to the messages the plugin answers with, and `fail`, when given, makes its check fail
    // with that text.
    void add(PluginKind kind, const std::string& name, std::vector<std::string> capabilities,
             Json errors = Json::object(), std::optional<std::string> fail = std::nullopt) {
        const fs::path version = root_ / name / "1.0.0";
        fs::create_directories(version);
        const fs::path executable = version / ("kiv-plugin-" + name);
        // Every plugin is a link to the same executable; the link's own name decides which `.json`
        // spec and `.requests` log belong to it.
        fs::create_symlink(KIV_TEST_OPTIONS_PLUGIN, executable);
        Json spec{{"kind", plugin_kind_text(kind)},
                  {"name", name},
                  {"version", "1.0.0"},
                  {"capabilities", capabilities},
                  {"errors", errors}};
        if (fail) spec["fail"] = *fail;
        std::ofstream(executable.string() + ".json") << spec.dump();
        // `ASSERT_TRUE` only leaves this function, so after a failure here the plugin is not
        // declared and the calling test goes on.
        ASSERT_TRUE(write_plugin_manifest(version, {"kiv-plugin-" + name, {PluginId{kind, name}}}));
        declare(name);
    }

    // Declared under `plugins:` whether installed or not.
    void declare(const std::string& name) { declared_.push_back(name); }
    const std::vector<std::string>& declared() const { return declared_; }

    fs::path executable(const std::string& name) const {
        return root_ / name / "1.0.0" / ("kiv-plugin-" + name);
    }

    // The options of every `validate` request the plugin received, in order.
    std::vector<std::string> requests(const std::string& name) const {
        // A plugin that was never asked has no log file; the stream then fails at once and the
        // list is empty.
        std::ifstream in((root_ / name / "1.0.0" / ("kiv-plugin-" + name + ".requests")).string());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    fs::path root_;
    std::vector<std::string> declared_;
};

struct Checked {
    TempProject p;
    // Uses `p` in its initialiser, so it must stay declared after it.
    PluginFolder plugins{p.home() / "plugins"};

    Checked() {
        p.environment().set("KIV_PLUGINS_DIR", (p.home() / "plugins").string());
        // Four destinations have plugin types but no plugin is installed yet; a test adds those it
        // needs. `prod_only` has an entry for `prod` and none for `dev`, unlike the others.
        p.file("profiles.yml",
               "connections:\n"
               "  main: {targets: {dev: {type: sqlite, path: x.db}}}\n"
               "destinations:\n"
               "  mail: {targets: {dev: {type: mail}}}\n"
               "  chat: {targets: {dev: {type: chat}}}\n"
               "  share: {targets: {dev: {type: share}}}\n"
               "  prod_only: {targets: {prod: {type: mail}}}\n")
            .file("reports/q.sql", "select 1\n");
    }

    // Returns one line per diagnostic, or an empty text when there is nothing to report. `keep` is
    // passed on as it is; null means that no plugin is kept after the checks.
    std::string run(bool lenient = false, IdlePlugins* keep = nullptr) {
        // Written here and not in the constructor, since the names are known only after the test
        // has added its plugins. Two plugins give, for example, `plugins: [mail, chat]`.
        if (!plugins.declared().empty())
            p.file("dependencies.yml", fmt::format("plugins: [{}]\n", fmt::join(plugins.declared(), ", ")));
        LoadResult loaded = p.load();
        // A project that fails to load gives this fixed text, so a mistake in a test's YAML shows
        // up as a mismatch and not as a crash.
        if (!loaded.project) return "no project";
        Diagnostics diagnostics;
        check_plugin_options(*loaded.project, lenient, diagnostics, keep);
        std::string text;
        for (const Diagnostic& diagnostic : diagnostics) text += diagnostic_text(diagnostic) + "\n";
        return text;
    }
};

// The query `q` is the `reports/q.sql` that `Checked` writes, so the outputs passed in need no
// query of their own.
std::string report(const std::string& output) { return "queries: [q]\noutput:\n" + output; }

TEST(OptionChecks, OneRequestPerDistinctOptionSetAndOneDiagnosticPerPlace) {
    Checked c;
    // The keys are compared as text, so both key orders need an entry. With only the first, report
    // `d` would get no error.
    c.plugins.add(PluginKind::format, "xlsx", {"validate"},
                  Json{{R"({"sheet":"x","zoom":1})", {"`zoom` is not an option of `xlsx`"}},
                       {R"({"zoom":1,"sheet":"x"})", {"`zoom` is not an option of `xlsx`"}}});
    c.p.file("kiv_project.yml", "name: shop\nformat_options:\n  xlsx: {sheet: x, zoom: 1}\n");
    for (const char* name : {"a", "b", "c"})
        c.p.file(fmt::format("reports/{0}/{0}.yml", name), report("  - {format: xlsx, sheet: x, zoom: 1}\n"));
    // Two outputs with the same set in one report: the place is the report, so `d` appears once in
    // the diagnostics and not twice.
    c.p.file("reports/d/d.yml", report("  - {format: xlsx, zoom: 1, sheet: x}\n"
                                       "  - {name: two, format: xlsx, zoom: 1, sheet: x}\n"));
    // Six uses of `zoom` give five diagnostics, one for the project file and one for each report,
    // yet the plugin is asked only twice.
    EXPECT_EQ(
        c.run(),
        "error[invalid-output-option]: kiv_project.yml: `format_options.xlsx`: `zoom` is not an option of "
        "`xlsx`\n"
        "error[invalid-output-option]: reports/a/a.yml: report `a`: `zoom` is not an option of `xlsx`\n"
        "error[invalid-output-option]: reports/b/b.yml: report `b`: `zoom` is not an option of `xlsx`\n"
        "error[invalid-output-option]: reports/c/c.yml: report `c`: `zoom` is not an option of `xlsx`\n"
        "error[invalid-output-option]: reports/d/d.yml: report `d`: `zoom` is not an option of `xlsx`\n");
    // The same keys in another order are another set; an equal set is sent once.
    EXPECT_EQ(c.plugins.requests("xlsx"),
              (std::vector<std::string>{R"({"sheet":"x","zoom":1})", R"({"zoom":1,"sheet":"x"})"}));
}

// The four kinds of destination side by side: `mail` takes messages and files, `chat` only
// messages, while `share` and the built-in `local` take only files.
TEST(OptionChecks, AttachAndMessageRulesFollowTheDestinationsCapabilities) {
    Checked c;
    c.plugins.add(PluginKind::format, "csv", {"validate"});
    c.plugins.add(PluginKind::destination, "mail", {"validate", "message"});
    c.plugins.add(PluginKind::destination, "chat", {"validate", "message_only"});
    c.plugins.add(PluginKind::destination, "share", {"validate"});
    c.p.file("kiv_project.yml", "name: shop\n");
    // `book` goes to `chat`, which refuses files, and to `prod_only`, which has no `dev` entry and
    // gives no diagnostic here. The message then tries `attach` on each kind of destination; only
    // `mail` accepts it.
    c.p.file("reports/r/r.yml",
             report("  - {name: book, format: csv, destination: [{profile: chat}, {profile: prod_only}]}\n"
                    "  - name: note\n"
                    "    format: message\n"
                    "    text: hi\n"
                    "    destination:\n"
                    "      - {profile: mail, attach: [book]}\n"
                    "      - {profile: chat, attach: [book]}\n"
                    "      - {profile: share, attach: [book]}\n"
                    "      - {profile: local, attach: [book]}\n"
                    "      - {profile: local, bogus: 1}\n"));
    // The lines don't follow the report's order: `share` is written before `local` but reported
    // after it.
    EXPECT_EQ(
        c.run(),
        "error[invalid-destination-option]: reports/r/r.yml: report `r`: destination `chat`: `chat` only "
        "takes "
        "messages, but this output is `csv`; deliver the file to a file destination (s3, sftp, a Databricks "
        "Volume...) and link it from a message output with `outputs.<name>.location`\n"
        "error[invalid-destination-option]: reports/r/r.yml: report `r`: destination `chat`: `attach:` needs "
        "a "
        "destination that takes files, but `chat` only takes messages; deliver the files elsewhere and link "
        "them "
        "with `outputs.<name>.location`\n"
        "error[invalid-destination-option]: reports/r/r.yml: report `r`: destination `local`: `attach:` "
        "needs a "
        "destination that takes messages and files, but `local` takes files only\n"
        "error[invalid-destination-option]: reports/r/r.yml: report `r`: destination `local`: unknown option "
        "`bogus` for destination `local`; expected one of if_exists, atomic, temp_dir\n"
        "error[invalid-destination-option]: reports/r/r.yml: report `r`: destination `share`: `attach:` "
        "needs a "
        "destination that takes messages and files, but `share` takes files only\n");
    // A message output gives the format plugin nothing.
    EXPECT_EQ(c.plugins.requests("csv"), std::vector<std::string>{"{}"});
    // `attach` is not among the options sent: the plugin sees an empty set although the
    // destination has `attach: [book]`.
    EXPECT_EQ(c.plugins.requests("mail"), std::vector<std::string>{"{}"});
}

TEST(OptionChecks, PluginsThatCantJudgeOptions) {
    struct Case {
        const char* what;
        std::vector<std::string> capabilities;
        std::optional<std::string> fail;
        const char* output;
        const char* expected;
        // The log expected afterwards; empty means the plugin got no `validate` request at all.
        std::vector<std::string> requests;
    };
    // Without the `validate` capability a plugin is never asked, and the warning appears only if
    // there were options to check. An output with none stays silent.
    const Case cases[] = {
        {"options to a plugin without validate",
         {},
         {},
         "  - {format: xlsx, sheet: x}\n",
         "warning[options-unchecked]: format `xlsx` 1.0.0 predates option checks, so its options weren't "
         "checked; run `kiv plugin update format/xlsx`\n",
         {}},
        {"no options to a plugin without validate", {}, {}, "  - {format: xlsx}\n", "", {}},
        // The first failure ends the plugin's checks: the second set is never sent.
        {"a plugin whose check fails",
         {"validate"},
         "disk full",
         "  - {format: xlsx, sheet: x}\n  - {name: two, format: xlsx, sheet: y}\n",
         "warning[options-unchecked]: format `xlsx` failed to check its options: disk full\n",
         {R"({"sheet":"x"})"}},
    };
    for (const Case& test : cases) {
        // A fresh project for each case, so neither the plugin's log nor its spec carries over.
        Checked c;
        c.plugins.add(PluginKind::format, "xlsx", test.capabilities, Json::object(), test.fail);
        c.p.file("kiv_project.yml", "name: shop\n").file("reports/r/r.yml", report(test.output));
        EXPECT_EQ(c.run(), test.expected) << test.what;
        EXPECT_EQ(c.plugins.requests("xlsx"), test.requests) << test.what;
    }
}

TEST(OptionChecks, AMissingPluginIsAnErrorOrInTheLenientFormAWarning) {
    for (const bool lenient : {false, true}) {
        Checked c;
        c.p.file("kiv_project.yml", "name: shop\n")
            .file("reports/a/a.yml", report("  - {format: parquet, rows: 5}\n"))
            .file("reports/b/b.yml", report("  - {format: parquet}\n"));
        // Declared without being installed, which is what makes the lookup fail with the advice to
        // run `kiv deps`.
        c.plugins.declare("parquet");
        const std::string folder = (c.p.home() / "plugins").string();
        // Both forms end with the same cause; `lenient` changes the severity, the code and the
        // first half of the sentence.
        const std::string cause =
            "the format plugin `parquet` isn't installed: the plugin package `parquet` isn't installed "
            "(looked "
            "in " +
            folder + "); run `kiv deps` to install the project's plugins\n";
        // The first place of the first set in key order: `{"rows":5}` sorts before `{}`.
        EXPECT_EQ(
            c.run(lenient),
            lenient ? "warning[options-unchecked]: reports/a/a.yml: report `a`: format `parquet`'s options "
                      "weren't checked: " +
                          cause
                    : "error[plugin-not-found]: reports/a/a.yml: report `a`: format `parquet` has no plugin "
                      "to check it against: " +
                          cause);
    }
}

// Given a keeper, as `run` is, the checked plugins wait for the run's outputs instead of closing;
// one whose check failed is closed all the same.
TEST(OptionChecks, PluginsThatAnsweredWaitForTheRunWhenKept) {
    Checked c;
    c.plugins.add(PluginKind::format, "xlsx", {"validate"});
    // This plugin can be started but its check fails, so it must not be handed on to the run.
    c.plugins.add(PluginKind::format, "parquet", {"validate"}, Json::object(), "disk full");
    c.p.file("kiv_project.yml", "name: shop\n")
        .file("reports/r/r.yml", report("  - {format: xlsx, sheet: x}\n  - {name: two, format: parquet}\n"));
    IdlePlugins idle;
    EXPECT_EQ(c.run(false, &idle),
              "warning[options-unchecked]: format `parquet` failed to check its options: disk full\n");
    // The plugin is asked for by the executable, identity and project root it was checked with.
    auto kept = idle.take(c.plugins.executable("xlsx"), PluginId{PluginKind::format, "xlsx"}, c.p.root(),
                          discard_plugin_log());
    ASSERT_TRUE(kept);
    // A further request on the kept plugin shows that it is still running and can answer, not
    // merely that an entry was stored.
    EXPECT_TRUE(validate_options_remote(*kept, Json{{"sheet", "y"}}));
    // Taking the plugin hands it to the test, which therefore has to close it itself.
    close_plugin(std::move(*kept));
    EXPECT_FALSE(idle.take(c.plugins.executable("parquet"), PluginId{PluginKind::format, "parquet"},
                           c.p.root(), discard_plugin_log()));
    // Both sets are in one log: `x` came from the check and `y` from the request made after taking
    // the plugin.
    EXPECT_EQ(c.plugins.requests("xlsx"), (std::vector<std::string>{R"({"sheet":"x"})", R"({"sheet":"y"})"}));
}

}  // namespace
}  // namespace kiv::testing
