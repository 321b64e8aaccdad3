// The companions step that `kiv deps` runs: each outcome as a status line in the console's
// colours, the count for the "Synced" line, and the first failure after the lines before it.
#include <gtest/gtest.h>

#include "kiv-cli/src/commands/companions_step.h"
#include "kiv-cli/tests/captured_console.h"
#include "kiv-core/tests/extensions/extension_fixture.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// Fixture with a registry that knows only kiv-mcp and a project folder whose dependencies.yml each
// test writes through declare() before it calls step().
class CompanionsStep : public ExtensionTest {
  protected:
    // kiv-mcp 1.0.0 served and published; kiv-sheets present at 2.0.0.
    CompanionsStep() {
        const std::string file = "kiv-mcp-1.0.0-linux-x86_64.sh";
        serve({{file, companion_script("mcp")}});
        publish({extension_named("kiv-mcp",
                                 {version_with("1.0.0", served_artifact(file, companion_script("mcp")))})});
        // kiv-sheets is never published here, so it can count as present only through this file in
        // its version folder.
        write_file(version_folder("kiv-sheets", "2.0.0") / "kiv-sheets", "present");
    }
    fs::path project() const { return folder / "project"; }
    void declare(const std::string& extensions) { write_file(project() / "dependencies.yml", extensions); }

    // The value is the number of declared companions in place after the step, and the error is the
    // text of the failure. `accept` stands for the yes that the Skipped line asks for.
    std::expected<std::uint64_t, std::string> step(bool accept, const ConsoleOutput& console) {
        return install_project_companions(project(), accept, console, settings);
    }
};

TEST_F(CompanionsStep, PrintsAnInstalledOrSkippedLineForEachMissingCompanion) {
    declare("extensions:\n  - {name: kiv-sheets, version: 2.0.0}\n  - {name: kiv-mcp, version: 1.0.0}\n");
    CapturedConsole skipped(ConsoleLevel::info, false, true);
    // kiv-sheets counts and the skipped kiv-mcp doesn't, which makes 1 of 2.
    EXPECT_EQ(step(false, skipped.console), 1u);
    EXPECT_EQ(
        lines_text(skipped.lines),
        "\x1b[1m\x1b[33m   Skipped\x1b[0m  companion kiv-mcp: installing it needs a yes at the prompt or "
        "--accept-proprietary");
    // The skip has to be decided before anything is fetched.
    EXPECT_EQ(requests(), 0u);

    CapturedConsole installed(ConsoleLevel::info, true);
    // The same project with consent: kiv-sheets was there and kiv-mcp is installed now, so the
    // count is 2. Only the new one gets an event.
    EXPECT_EQ(step(true, installed.console), 2u);
    EXPECT_EQ(lines_text(installed.lines), R"({"event":"line","verb":"Installed","message":"companion )" +
                                               (version_folder("kiv-mcp", "1.0.0") / "kiv-mcp").string() +
                                               R"(","ts":"2026-03-01T06:00:00.123Z"})");

    // Every one present: nothing printed, and the registry isn't read.
    CapturedConsole quiet(ConsoleLevel::info, false);
    // This test never writes none.json, so reading the registry would show up as an error instead
    // of the count. It relies on the install above: with `accept` false, a missing kiv-mcp would
    // print a Skipped line.
    environment.set("KIV_REGISTRY_URL", (folder / "none.json").string());
    EXPECT_EQ(step(false, quiet.console), 2u);
    EXPECT_TRUE(quiet.lines.empty()) << lines_text(quiet.lines);
}

TEST_F(CompanionsStep, AFailureComesAfterTheLinesBeforeIt) {
    // kiv-mcp is declared first so that its install is finished and printed by the time kiv-gone
    // fails.
    declare("extensions:\n  - {name: kiv-mcp, version: 1.0.0}\n  - {name: kiv-gone, version: 1.0.0}\n");
    CapturedConsole console(ConsoleLevel::info, false);
    auto failed = step(true, console.console);
    EXPECT_EQ(failed, std::unexpected(std::string("extension `kiv-gone` is not in this registry")));
    EXPECT_EQ(lines_text(console.lines),
              " Installed  companion " + (version_folder("kiv-mcp", "1.0.0") / "kiv-mcp").string());

    // A bare name in place of a map with name and version is refused before a line is printed.
    declare("extensions: [kiv-mcp]\n");
    CapturedConsole invalid(ConsoleLevel::info, false);
    EXPECT_FALSE(step(true, invalid.console));
    EXPECT_TRUE(invalid.lines.empty());
}

}  // namespace
}  // namespace kiv::testing
