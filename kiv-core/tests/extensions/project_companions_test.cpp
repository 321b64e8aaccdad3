// From NAME[@VERSION] to an installation, and the companions a project declares: what counts as
// present, the lines of each outcome, and where a failure stops the step.
#include <gtest/gtest.h>

#include "kiv-core/src/extensions/project_companions.h"
#include "kiv-core/src/extensions/resolve_extension.h"
#include "kiv-core/tests/extensions/extension_fixture.h"
#include "lib/term/tests/pseudo_terminal.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ExtensionInstallOutcome::Kind;
using Label = CompanionLine::Label;

// Each test writes dependency files under project() and checks the three results of one sync()
// call. `lines` tells what that call did or skipped, `count` covers the companions in place when
// it ends, including those that were already there, and `failure` holds the error that stopped it.
class Companions : public ExtensionTest {
  protected:
    // kiv-mcp 1.0.0 and 1.1.0, and kiv-sheets 2.0.0, served and published; a second kiv-mcp record
    // after the first, whose artifact isn't served.
    void publish_registry() {
        std::map<std::string, std::string> files;
        // The file name goes into the script, so each version has its own text and an installed
        // file can be traced back to its artifact.
        for (const char* file : {"kiv-mcp-1.0.0-linux-x86_64.sh", "kiv-mcp-1.1.0-linux-x86_64.sh",
                                 "kiv-sheets-2.0.0-linux-x86_64.sh"})
            files[file] = companion_script(file);
        serve(files);
        const auto version = [&](const std::string& name, const std::string& number) {
            // For "kiv-mcp" and "1.0.0" this gives "kiv-mcp-1.0.0-linux-x86_64.sh", which has to
            // be a key of `files`: operator[] would quietly add an empty script for a name that
            // isn't listed above.
            const std::string file = name + "-" + number + "-linux-x86_64.sh";
            return version_with(number, served_artifact(file, files[file]));
        };
        // 9.0.0 is higher than every served version, so a lookup that merged records of the same
        // name, or took the last one, would choose it and miss the expected 1.1.0.
        Extension unserved =
            extension_named("kiv-mcp", {version_with("9.0.0", served_artifact("none.sh", ""))});
        publish({extension_named("kiv-mcp", {version("kiv-mcp", "1.0.0"), version("kiv-mcp", "1.1.0")}),
                 extension_named("kiv-sheets", {version("kiv-sheets", "2.0.0")}), unserved});
    }
    // The installed file bears the bare extension name, without the version and platform that are
    // in the served file's name.
    fs::path executable(const std::string& name, const std::string& version) const {
        return version_folder(name, version) / name;
    }
    fs::path project() const { return folder / "project"; }
    CompanionSync sync(bool accept) { return sync_companions(project(), accept, settings); }
};

TEST_F(Companions, ResolvesTheFirstRecordOfExactlyThatName) {
    publish_registry();
    // Without a version the newest of the record is taken: 1.1.0, although 1.0.0 is listed before
    // it.
    auto newest = resolve_and_install_extension("kiv-mcp", true, settings);
    ASSERT_TRUE(newest) << newest.error().message;
    EXPECT_EQ(*newest, (ExtensionInstallOutcome{Kind::installed, executable("kiv-mcp", "1.1.0")}));
    auto pinned = resolve_and_install_extension("kiv-mcp@1.0.0", true, settings);
    ASSERT_TRUE(pinned) << pinned.error().message;
    EXPECT_EQ(pinned->executable, executable("kiv-mcp", "1.0.0"));
    // One request for each of the two artifacts; reading the registry doesn't add to this number.
    EXPECT_EQ(requests(), 2u);

    const std::pair<std::string, std::string> failures[] = {
        {"KIV-mcp", "extension `KIV-mcp` is not in this registry"},
        {"kiv-mcp@", "an empty text isn't a semantic version"},
        {"kiv-mcp@1.0.0@2", "`1.0.0@2` isn't a semantic version: "},
        {"kiv-mcp@2.0.0", "no matching extension version"},
    };
    for (const auto& [spec, message] : failures) {
        auto failed = resolve_and_install_extension(spec, true, settings);
        ASSERT_FALSE(failed) << spec;
        EXPECT_TRUE(failed.error().message.starts_with(message)) << failed.error().message;
    }
    // A bad name is refused before the registry is read.
    environment.set("KIV_REGISTRY_URL", (folder / "none.json").string());
    for (const char* spec : {"", "@1.0.0", "kiv mcp", "kiv-mcp\xc3\xa9", "../x@1.0.0"})
        EXPECT_EQ(resolve_and_install_extension(spec, true, settings).error().message,
                  "invalid extension name")
            << spec;
    // The counterpart of the loop above: a valid name does get as far as the missing registry
    // file, so the earlier message can't have come from reading it.
    EXPECT_EQ(resolve_and_install_extension("kiv-mcp", true, settings).error().message,
              "can't read " + (folder / "none.json").string() + ": No such file or directory");
    // Still the two downloads from the start: none of the failures fetched an artifact.
    EXPECT_EQ(requests(), 2u);
}

TEST_F(Companions, PresentOnesCountWithoutALineOrTheRegistry) {
    // No dependency files at all, and an empty list.
    fs::create_directories(project());
    CompanionSync none = sync(true);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.failure, std::nullopt);
    write_file(project() / "dependencies.yml", "extensions: []\n");
    EXPECT_EQ(sync(true).count, 0u);

    // One companion in each file, so a count of 2 needs both files to be read.
    write_file(project() / "dependencies.yml", "extensions:\n  - {name: kiv-mcp, version: 1.0.0}\n");
    write_file(project() / "packages.yml", "extensions:\n  - {name: kiv-sheets, version: 2.0.0}\n");
    // The text is no script and no extension.json is written beside it: a file at the executable's
    // path is enough to count as present.
    write_file(executable("kiv-mcp", "1.0.0"), "present");
    write_file(executable("kiv-sheets", "2.0.0"), "present");
    // Nothing is published and accept is false, so a companion taken for missing would leave a
    // line or a failure here.
    CompanionSync present = sync(false);
    EXPECT_TRUE(present.lines.empty());
    EXPECT_EQ(present.count, 2u);
    EXPECT_EQ(present.failure, std::nullopt);
    // Counting a present companion doesn't choose it as the current version.
    EXPECT_FALSE(fs::exists(kiv_home() / "extensions/kiv-mcp/current"));
}

TEST_F(Companions, MissingOnesAreInstalledOrSkipped) {
    publish_registry();
    write_file(project() / "dependencies.yml",
               "extensions:\n  - {name: kiv-mcp, version: 1.0.0}\n  - {name: kiv-sheets, version: 2.0.0}\n");
    // A version folder without its executable is installed again.
    write_file(version_folder("kiv-mcp", "1.0.0") / "extension.json", "{}");

    // With neither a terminal nor consent, a missing companion is skipped and isn't a failure, so
    // the second one still gets its line.
    CompanionSync without_terminal = sync(false);
    EXPECT_EQ(
        without_terminal.lines,
        (std::vector<CompanionLine>{
            {Label::skipped,
             "companion kiv-mcp: installing it needs a yes at the prompt or --accept-proprietary"},
            {Label::skipped,
             "companion kiv-sheets: installing it needs a yes at the prompt or --accept-proprietary"}}));
    EXPECT_EQ(without_terminal.count, 0u);
    EXPECT_EQ(requests(), 0u);

    term::testing::PseudoTerminal terminal;
    settings.terminal = {terminal.terminal(), terminal.terminal()};
    // Both answers are typed ahead, because sync() reads them while this thread waits in it. They
    // are used in declared order: y for kiv-mcp, n for kiv-sheets.
    terminal.type("y\nn\n");
    CompanionSync asked = sync(false);
    // A declined companion gets a line with its name alone; the advice about --accept-proprietary
    // is for runs that couldn't ask.
    EXPECT_EQ(asked.lines, (std::vector<CompanionLine>{
                               {Label::installed, "companion " + executable("kiv-mcp", "1.0.0").string()},
                               {Label::skipped, "companion kiv-sheets"}}));
    EXPECT_EQ(asked.count, 1u);
    EXPECT_EQ(asked.failure, std::nullopt);
    EXPECT_EQ(read_file(executable("kiv-mcp", "1.0.0")), companion_script("kiv-mcp-1.0.0-linux-x86_64.sh"));

    // kiv-mcp is present by now, so it adds to the count but has no line: one line, count 2.
    CompanionSync accepted = sync(true);
    EXPECT_EQ(accepted.lines,
              (std::vector<CompanionLine>{
                  {Label::installed, "companion " + executable("kiv-sheets", "2.0.0").string()}}));
    EXPECT_EQ(accepted.count, 2u);
    // One download for each companion over all three calls; kiv-mcp wasn't fetched again.
    EXPECT_EQ(requests(), 2u);
}

TEST_F(Companions, AFailureEndsTheStepAndKeepsWhatCameBefore) {
    publish_registry();
    // The unknown kiv-gone stands between two companions that could be installed, to show both
    // what is kept and what is no longer tried.
    write_file(project() / "dependencies.yml",
               "extensions:\n  - {name: kiv-sheets, version: 2.0.0}\n  - {name: kiv-gone, version: 1.0.0}\n"
               "  - {name: kiv-mcp, version: 1.0.0}\n");
    CompanionSync failed = sync(true);
    EXPECT_EQ(failed.lines,
              (std::vector<CompanionLine>{
                  {Label::installed, "companion " + executable("kiv-sheets", "2.0.0").string()}}));
    EXPECT_EQ(failed.count, 1u);
    EXPECT_EQ(failed.failure, "extension `kiv-gone` is not in this registry");
    EXPECT_TRUE(fs::exists(executable("kiv-sheets", "2.0.0")));
    // kiv-mcp is published and accepted, so only the stop at kiv-gone explains why it has no
    // folder.
    EXPECT_FALSE(fs::exists(kiv_home() / "extensions/kiv-mcp"));

    // The quotes keep 1.0 a string in YAML, where it would otherwise be a number. It lacks the
    // third part of a semantic version. The new text replaces the old list, so kiv-sheets isn't
    // looked at again.
    write_file(project() / "dependencies.yml", "extensions:\n  - {name: kiv-mcp, version: '1.0'}\n");
    CompanionSync invalid = sync(true);
    EXPECT_TRUE(invalid.failure->starts_with("extension `kiv-mcp` needs an exact version: "))
        << *invalid.failure;
    EXPECT_TRUE(invalid.lines.empty());
}

}  // namespace
}  // namespace kiv::testing
