// `kiv mcp` of the built program with companions written as sh scripts: the arguments the
// companion gets, the override variable, the installed extensions and the project's pins, the
// installation on demand with its consent, and the exit codes passed on.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/term/tests/pseudo_terminal.h"
#include "tests/extension_registry.h"
#include "tests/kiv_process.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::artifact_file;
using kiv_e2e::companion_archive;
using kiv_e2e::companion_script;
using kiv_e2e::has_line;
using Lines = std::vector<std::string>;

using kiv_e2e::error_prefix;
const std::string kiv_program = fs::canonical(KIV_TEST_RELEASE).string();

struct Mcp : kiv_e2e::ExtensionRegistry {
    // An executable sh script at the path below the test's folder.
    std::string script(const fs::path& relative, const std::string& tag) const {
        folder.file(relative, companion_script(tag));
        fs::permissions(folder.root() / relative, fs::perms(0755));
        return (folder.root() / relative).string();
    }
    // An installed version of an extension: its executable, its record when given, `current`.
    void install(const std::string& name, const std::string& version,
                 const std::optional<std::string>& record, bool current = true) const {
        const fs::path version_folder = fs::path("home/.kiv/extensions") / name / version;
        script(version_folder / name, name + " " + version);
        if (record) folder.file(version_folder / "extension.json", *record);
        if (current) folder.file(fs::path("home/.kiv/extensions") / name / "current", version);
    }
    kiv_e2e::Result mcp(const Lines& args, std::map<std::string, std::string> env = {}) const {
        Lines words = {"mcp"};
        words.insert(words.end(), args.begin(), args.end());
        return kiv(words, env);
    }
};

TEST(Mcp, TheOverrideRunsWithThisProgramsPathFirstUnlessTheUserGivesOne) {
    Mcp m;
    const std::string companion = m.script("companion.sh", "override");
    struct Case {
        Lines args;
        Lines received;
    };
    const Case cases[] = {
        {{"serve", "--port", "5"}, {"override", "--kiv-bin", kiv_program, "serve", "--port", "5"}},
        {{}, {"override", "--kiv-bin", kiv_program}},
        {{"--kiv-bin=X", "serve"}, {"override", "--kiv-bin=X", "serve"}},
        {{"serve", "--kiv-bin", "X"}, {"override", "serve", "--kiv-bin", "X"}},
        {{"--kiv-bins", "X"}, {"override", "--kiv-bin", kiv_program, "--kiv-bins", "X"}},
        // After the first argument of the companion's, kiv's own flag and options are the companion's.
        {{"serve", "--accept-proprietary", "--help", "-q"},
         {"override", "--kiv-bin", kiv_program, "serve", "--accept-proprietary", "--help", "-q"}},
        {{"--unknown", "--help"}, {"override", "--kiv-bin", kiv_program, "--unknown", "--help"}},
    };
    for (const Case& c : cases) {
        // The registry isn't there: the override needs none of it.
        const auto ran =
            m.mcp(c.args, {{"KIV_MCP_BIN", companion}, {"KIV_REGISTRY_URL", "/nonexistent/packages.json"}});
        EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
        EXPECT_EQ(m.companion_log(), c.received);
    }
}

TEST(Mcp, PassesTheCompanionsEndOn) {
    Mcp m;
    const std::string companion = m.script("companion.sh", "override");
    const auto three = m.mcp({}, {{"KIV_MCP_BIN", companion}, {"COMPANION_EXIT", "3"}});
    EXPECT_EQ(three.code, 3) << three.out << three.err;
    EXPECT_EQ(three.out, "");
    EXPECT_EQ(m.mcp({}, {{"KIV_MCP_BIN", companion}, {"COMPANION_EXIT", "255"}}).code, 255);
    // A death by signal N ends kiv with 128 + N, as a shell reports it.
    EXPECT_EQ(m.mcp({}, {{"KIV_MCP_BIN", companion}, {"COMPANION_SIGNAL", "TERM"}}).code, 128 + 15);
    EXPECT_EQ(m.mcp({}, {{"KIV_MCP_BIN", companion}, {"COMPANION_SIGNAL", "KILL"}}).code, 128 + 9);

    // Set but empty, or naming nothing, the override still counts, and fails to start.
    const auto empty = m.mcp({}, {{"KIV_MCP_BIN", ""}});
    EXPECT_EQ(empty.code, 2);
    EXPECT_TRUE(empty.out.starts_with(error_prefix + "cannot start : ")) << empty.out;
    const auto missing = m.mcp({}, {{"KIV_MCP_BIN", "/nonexistent/companion"}});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.out.starts_with(error_prefix + "cannot start /nonexistent/companion: "))
        << missing.out;
}

TEST(Mcp, TheProjectsDependencyFilesComeFirstAndPinTheVersion) {
    Mcp m;
    const std::string companion = m.script("companion.sh", "override");
    // Relative to the working folder, as the companion sees it too.
    m.folder.file("work/proj/dependencies.yml", "extensions: {name: kiv-mcp}\n");
    for (const Lines& args : {Lines{"--project-dir", "proj"}, Lines{"serve", "--project-dir=proj"}}) {
        const auto refused = m.mcp(args, {{"KIV_MCP_BIN", companion}});
        EXPECT_EQ(refused.code, 2) << refused.out;
        EXPECT_TRUE(refused.out.starts_with(error_prefix)) << refused.out;
        EXPECT_EQ(m.folder.read("companion.log"), "");
    }

    // `current` names 2.0.0, the project 1.0.0: the pinned one runs, and the pair is passed on.
    m.install("kiv-mcp", "1.0.0", R"({"command":"mcp"})", false);
    m.install("kiv-mcp", "2.0.0", R"({"command":"mcp"})");
    m.folder.file("proj/dependencies.yml", "extensions:\n  - {name: kiv-mcp, version: 1.0.0}\n");
    const std::string project = (m.folder.root() / "proj").string();
    const auto pinned = m.mcp({"--project-dir", project});
    EXPECT_EQ(pinned.code, 0) << pinned.out;
    EXPECT_EQ(m.companion_log(),
              (Lines{"kiv-mcp 1.0.0", "--kiv-bin", kiv_program, "--project-dir", project}));
    const auto unpinned = m.mcp({"serve"});
    EXPECT_EQ(unpinned.code, 0) << unpinned.out;
    EXPECT_EQ(m.companion_log(), (Lines{"kiv-mcp 2.0.0", "--kiv-bin", kiv_program, "serve"}));
}

TEST(Mcp, TakesTheFirstInstalledExtensionThatProvidesIt) {
    Mcp m;
    const std::map<std::string, std::string> no_registry = {
        {"KIV_REGISTRY_URL", "/nonexistent/packages.json"}};
    m.install("b-tool", "1.0.0", R"({"name":"b-tool","command":"mcp"})");
    m.install("a-tool", "2.0.0", R"({"name":"a-tool","command":"mcp"})");
    m.install("a-other", "1.0.0", R"({"command":"other"})");
    EXPECT_EQ(m.mcp({}, no_registry).code, 0);
    EXPECT_EQ(m.companion_log().front(), "a-tool 2.0.0");

    // A version folder whose executable is gone is passed over.
    fs::remove(m.extensions() / "a-tool/2.0.0/a-tool");
    EXPECT_EQ(m.mcp({}, no_registry).code, 0);
    EXPECT_EQ(m.companion_log().front(), "b-tool 1.0.0");

    // Without a readable record the folder's name tells: kiv-mcp provides `mcp`.
    fs::remove_all(m.extensions() / "b-tool");
    m.install("kiv-mcp", "1.0.0", "{ broken");
    EXPECT_EQ(m.mcp({}, no_registry).code, 0);
    EXPECT_EQ(m.companion_log().front(), "kiv-mcp 1.0.0");

    // Nothing installed provides it: the registry is asked, and can't be read.
    fs::remove_all(m.extensions() / "kiv-mcp");
    const auto unreadable = m.mcp({}, no_registry);
    EXPECT_EQ(unreadable.code, 2);
    EXPECT_TRUE(unreadable.out.starts_with(error_prefix)) << unreadable.out;
    EXPECT_NE(unreadable.out.find("/nonexistent/packages.json"), std::string::npos) << unreadable.out;
}

TEST(Mcp, InstallsTheCompanionOnDemandWithConsent) {
    Mcp m;
    const std::string archive = companion_archive("kiv-mcp", "kiv-mcp on demand");
    const std::string pinned_archive = companion_archive("kiv-mcp", "kiv-mcp pinned");
    m.serve(
        {{artifact_file("kiv-mcp", "1.1.0"), archive}, {artifact_file("kiv-mcp", "1.0.0"), pinned_archive}});
    m.publish({{.name = "kiv-sheets", .versions = {}},
               {.name = "kiv-mcp",
                .versions = {m.served_version("1.0.0", artifact_file("kiv-mcp", "1.0.0"), pinned_archive),
                             m.served_version("1.1.0", artifact_file("kiv-mcp", "1.1.0"), archive)},
                .license = "ACME EULA",
                .proprietary = true}});

    // Nobody to ask: nothing downloaded, and the way to go on.
    const auto needs = m.mcp({"serve"});
    EXPECT_EQ(needs.code, 2);
    EXPECT_EQ(needs.out,
              error_prefix +
                  "`kiv mcp` needs the kiv-mcp extension, which isn't installed; run `kiv mcp "
                  "--accept-proprietary` or `kiv extension install kiv-mcp` after reviewing its licence\n");
    EXPECT_EQ(m.requests(), 0u);

    // Declined at the prompt: 1, and nothing more.
    {
        term::testing::PseudoTerminal terminal;
        kiv_e2e::Options options = m.options();
        options.stdin_fd = options.stderr_fd = terminal.terminal();
        kiv_e2e::KivProcess process({"mcp", "serve"}, options);
        EXPECT_NE(terminal.read_until_contains("[y/N] ").find("Extension `kiv-mcp` 1.1.0 is licensed under"),
                  std::string::npos);
        terminal.type("no\n");
        const auto& declined = process.finish();
        EXPECT_EQ(declined.code, 1);
        EXPECT_EQ(declined.out, "");
        EXPECT_FALSE(fs::exists(m.extensions()));
    }

    const auto installed = m.mcp({"--accept-proprietary", "serve"});
    EXPECT_EQ(installed.code, 0) << installed.out;
    EXPECT_EQ(m.companion_log(), (Lines{"kiv-mcp on demand", "--kiv-bin", kiv_program, "serve"}));
    EXPECT_EQ(m.requests(), 1u);
    // Installed now: the registry isn't needed any more.
    const auto again = m.mcp({"serve"}, {{"KIV_REGISTRY_URL", "/nonexistent/packages.json"}});
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(m.companion_log().front(), "kiv-mcp on demand");

    // A project pinning a version not installed yet gets that version.
    m.folder.file("proj/dependencies.yml", "extensions:\n  - {name: kiv-mcp, version: 1.0.0}\n");
    const auto pinned = m.mcp({"--accept-proprietary", "--project-dir", (m.folder.root() / "proj").string()});
    EXPECT_EQ(pinned.code, 0) << pinned.out;
    EXPECT_EQ(m.companion_log().front(), "kiv-mcp pinned");
    EXPECT_EQ(m.requests(), 2u);
}

TEST(Mcp, NoExtensionOfTheRegistryProvidesIt) {
    Mcp m;
    m.publish(
        {{.name = "kiv-sheets", .versions = {}}, {.name = "kiv-tool", .versions = {}, .command = "tool"}});
    const auto none = m.mcp({});
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.out, error_prefix + "no extension provides `kiv mcp` in this registry\n");
}

}  // namespace
