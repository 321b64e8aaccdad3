// Running the companion behind a subcommand, with fake companions written as sh scripts: its
// arguments, the override variable, the installed extensions and their order, the project's pins,
// installing on demand, and the exit code passed on.
#include <gtest/gtest.h>

#include "kiv-core/src/extensions/run_extension.h"
#include "kiv-core/tests/extensions/extension_fixture.h"
#include "lib/term/tests/pseudo_terminal.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test starts the `mcp` subcommand through run() and then reads companion_log(), where the
// fake script has left its tag followed by the arguments it got. The tag tells which of several
// candidates was started, and a default ExtensionRun stands for a companion that ran and ended
// without an error.
class RunExtension : public ExtensionTest {
  protected:
    RunExtension() { fs::create_directories(project()); }

    fs::path project() const { return folder / "project"; }
    // The tests only look for this path among the companion's arguments; it is never started.
    const fs::path kiv = "/opt/kiv/bin/kiv";

    ExtensionRun run(const Lines& args, bool accept = false) {
        return run_extension_command("mcp", args, accept, settings, kiv);
    }

    void write_program(const fs::path& path, const std::string& text) const {
        write_file(path, text);
        // This replaces the whole mode with 0750. Without the execute bit the start would fail
        // with "Permission denied", as the last test shows.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    // An installed version folder with a companion that records `tag`, and `current` naming it.
    void install_fake(const std::string& name, const std::string& version,
                      const std::optional<std::string>& record = std::nullopt) const {
        write_program(version_folder(name, version) / name, companion_script(name + "@" + version));
        // With no record given, an extension.json from an earlier call for the same version stays
        // in place.
        if (record) write_file(version_folder(name, version) / "extension.json", *record);
        // `current` follows the latest call, so the order of calls decides which version a test
        // starts from.
        write_file(kiv_home() / "extensions" / name / "current", version);
    }
    void declare(const std::string& dependencies) const {
        write_file(project() / "dependencies.yml", dependencies);
    }
};

TEST_F(RunExtension, ArgumentsFollowThePathOfKivUnlessTheUserGivesOne) {
    write_program(folder / "companion", companion_script());
    environment.set("KIV_MCP_BIN", (folder / "companion").string());
    // A --kiv-bin from the user, alone or with "=", anywhere in the list, keeps kiv from adding
    // its own. --kiv-binary merely begins with the same letters and doesn't count. The user's
    // arguments keep their order after the added pair.
    const std::pair<Lines, Lines> cases[] = {
        {{"serve", "--port", "5"}, {"companion", "--kiv-bin", kiv.string(), "serve", "--port", "5"}},
        {{}, {"companion", "--kiv-bin", kiv.string()}},
        {{"--kiv-bin=X", "serve"}, {"companion", "--kiv-bin=X", "serve"}},
        {{"serve", "--kiv-bin", "X"}, {"companion", "serve", "--kiv-bin", "X"}},
        {{"--kiv-binary", "-x", ""}, {"companion", "--kiv-bin", kiv.string(), "--kiv-binary", "-x", ""}},
    };
    for (const auto& [args, seen] : cases) {
        EXPECT_EQ(run(args), ExtensionRun{});
        // The whole log is compared, so it has to hold the latest run alone.
        EXPECT_EQ(companion_log(), seen);
    }
    // Without a known path of its own, only the user's arguments go.
    EXPECT_EQ(run_extension_command("mcp", {"serve"}, false, settings, std::nullopt), ExtensionRun{});
    EXPECT_EQ(companion_log(), (Lines{"companion", "serve"}));
}

TEST_F(RunExtension, TheOverrideRunsWhatItNamesAfterTheProjectsFilesAreRead) {
    // Nothing installed and no registry to reach: the override alone is enough.
    write_program(folder / "companion", companion_script());
    environment.set("KIV_MCP_BIN", (folder / "companion").string());
    EXPECT_EQ(run({"--project-dir", project().string()}), ExtensionRun{});

    // A mapping stands where the other tests write a list, which makes the file invalid. The run
    // is refused although the override is set and could be started, so the project's files are
    // read first.
    declare("extensions: {name: kiv-mcp}\n");
    const ExtensionRun refused = run({"--project-dir", project().string()});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(refused.error->starts_with("invalid " + (project() / "dependencies.yml").string() + ": "))
        << *refused.error;
    fs::remove(project() / "dependencies.yml");

    environment.set("KIV_MCP_BIN", "");
    EXPECT_EQ(run({}), (ExtensionRun{2, "cannot start : No such file or directory"}));
    // An override that can't be started ends the run with code 2; neither an installed extension
    // nor the registry is tried in its place.
    environment.set("KIV_MCP_BIN", (folder / "none").string());
    EXPECT_EQ(run({}), (ExtensionRun{
                           2, "cannot start " + (folder / "none").string() + ": No such file or directory"}));
    EXPECT_EQ(override_variable("mcp"), "KIV_MCP_BIN");
    // The subcommand is put in upper case and nothing else changes: the hyphen stays, which many
    // shells don't accept in a variable name.
    EXPECT_EQ(override_variable("my-ext2"), "KIV_MY-EXT2_BIN");
}

TEST_F(RunExtension, TheProjectFolderComesFromTheArguments) {
    // The form with a separate value is looked for first, through all the arguments, and the "="
    // form only after it: "--project-dir=c --project-dir a" gives a. Within one form the first one
    // wins. A last --project-dir with no value after it counts as not given.
    const std::pair<Lines, fs::path> cases[] = {
        {{"serve"}, "."},
        {{"--project-dir", "a", "--project-dir", "b"}, "a"},
        {{"--project-dir=c", "--project-dir", "a"}, "a"},
        {{"--project-dir=c", "--project-dir=d"}, "c"},
        {{"x", "--project-dir"}, "."},
        {{"--project-dir="}, ""},
    };
    for (const auto& [args, project_folder] : cases)
        EXPECT_EQ(companion_project_folder(args), project_folder);
}

TEST_F(RunExtension, InstalledExtensionsAreTakenInNameOrderAndThePinComesFirst) {
    // b-ext is installed before a-ext, so taking a-ext shows that names decide and not the order
    // of installing. 0-ext sorts before both but provides another subcommand and is passed over.
    install_fake("b-ext", "1.0.0", R"({"command":"mcp"})");
    install_fake("a-ext", "1.0.0", R"({"name":"a-ext","command":"mcp"})");
    install_fake("0-ext", "1.0.0", R"({"command":"other"})");
    EXPECT_EQ(run({"serve"}), ExtensionRun{});
    EXPECT_EQ(companion_log(), (Lines{"a-ext@1.0.0", "--kiv-bin", kiv.string(), "serve"}));

    // A broken or missing record leaves the folder's name, without "kiv-", as the subcommand.
    fs::remove_all(kiv_home());
    install_fake("kiv-mcp", "2.0.0", "{broken");
    install_fake("kiv-mcp", "1.0.0", R"({"command": 7})");
    install_fake("kiv-mcp", "2.0.0");
    // Space and line breaks around the version are dropped, so this still names the folder 2.0.0.
    write_file(kiv_home() / "extensions/kiv-mcp/current", " 2.0.0\n");
    EXPECT_EQ(run({}), ExtensionRun{});
    EXPECT_EQ(companion_log().at(0), "kiv-mcp@2.0.0");

    // The project's pin beats `current`, given with either form of the folder argument.
    declare("extensions:\n  - {name: kiv-mcp, version: 1.0.0}\n");
    for (const Lines& args :
         {Lines{"--project-dir", project().string()}, Lines{"--project-dir=" + project().string()}}) {
        EXPECT_EQ(run(args), ExtensionRun{});
        EXPECT_EQ(companion_log().at(0), "kiv-mcp@1.0.0");
        // Kiv reads the folder argument but doesn't take it out: the companion still gets it, as
        // its last argument here.
        EXPECT_EQ(companion_log().back(), args.back());
    }
}

TEST_F(RunExtension, FoldersThatCantRunArePassedOverForTheRegistry) {
    // Each folder entry fails in its own way: kiv-mcp has lost its executable, kiv-other has a
    // `current` that names no version folder, and kiv-file is a plain file.
    install_fake("kiv-mcp", "1.0.0");
    fs::remove(version_folder("kiv-mcp", "1.0.0") / "kiv-mcp");
    install_fake("kiv-other", "1.0.0", R"({"command":"mcp"})");
    write_file(kiv_home() / "extensions/kiv-other/current", "latest");
    write_file(kiv_home() / "extensions/kiv-file", "not a folder");
    // The missing registry file serves as a marker: its read error can only appear once the search
    // has given up on the installed folders.
    environment.set("KIV_REGISTRY_URL", (folder / "none.json").string());
    EXPECT_EQ(run({}), (ExtensionRun{2, "can't read " + (folder / "none.json").string() +
                                            ": No such file or directory"}));
    // The fake companions write this log when they run, so its absence shows that none was
    // started.
    EXPECT_FALSE(fs::exists(folder / "companion.log"));
}

TEST_F(RunExtension, InstallsTheProviderOnDemandAtThePinnedVersion) {
    const std::string file = "kiv-mcp-1.0.0-linux-x86_64.sh";
    const std::string newer = "kiv-mcp-2.0.0-linux-x86_64.sh";
    // The "registry@" tags set downloaded companions apart from those of install_fake, which are
    // tagged with the extension's name.
    serve({{file, companion_script("registry@1.0.0")}, {newer, companion_script("registry@2.0.0")}});
    Extension provider = extension_named(
        "kiv-mcp", {version_with("1.0.0", served_artifact(file, companion_script("registry@1.0.0"))),
                    version_with("2.0.0", served_artifact(newer, companion_script("registry@2.0.0")))});
    Extension other = extension_named("kiv-tools", {});
    other.command = "tools";
    // kiv-tools comes first but provides `tools`, so the provider has to be found by its command
    // and not by its place in the registry.
    publish({other, provider});

    // Without a terminal or consent the run ends with code 2 and a message that names both ways to
    // install.
    EXPECT_EQ(run({}),
              (ExtensionRun{2,
                            "`kiv mcp` needs the kiv-mcp extension, which isn't installed; run `kiv mcp "
                            "--accept-proprietary` or `kiv extension install kiv-mcp` after reviewing its "
                            "licence"}));
    term::testing::PseudoTerminal terminal;
    settings.terminal = {terminal.terminal(), terminal.terminal()};
    // A "no" at the prompt gives code 1 and no error text, unlike the code 2 of runs that couldn't
    // go on. Nothing has been downloaded up to here.
    terminal.type("no\n");
    EXPECT_EQ(run({}), (ExtensionRun{1, std::nullopt}));
    EXPECT_EQ(requests(), 0u);

    declare("extensions:\n  - {name: kiv-mcp, version: 1.0.0}\n");
    // Accepting replaces the answer at the prompt, so nothing more is typed. The pin selects 1.0.0
    // although 2.0.0 is published, and the same call installs it and runs it.
    EXPECT_EQ(run({"--project-dir", project().string()}, true), ExtensionRun{});
    EXPECT_EQ(companion_log().at(0), "registry@1.0.0");
    EXPECT_EQ(read_file(kiv_home() / "extensions/kiv-mcp/current"), "1.0.0");
    // Installed now, it runs without the registry.
    environment.set("KIV_REGISTRY_URL", (folder / "none.json").string());
    // No project folder is given this time, so the version comes from the `current` that the
    // install wrote.
    EXPECT_EQ(run({"again"}), ExtensionRun{});
    EXPECT_EQ(companion_log(), (Lines{"registry@1.0.0", "--kiv-bin", kiv.string(), "again"}));
    // The single request is for the 1.0.0 artifact; 2.0.0 was never fetched.
    EXPECT_EQ(requests(), 1u);

    publish({other});
    // With the installed copy gone the search has to go back to the registry, which now offers
    // only `tools`. The error comes without an answer being typed, so the provider is looked up
    // before the question is asked.
    fs::remove_all(kiv_home());
    EXPECT_EQ(run({}), (ExtensionRun{2, "no extension provides `kiv mcp` in this registry"}));
}

TEST_F(RunExtension, TheCompanionsExitCodeIsPassedOn) {
    write_program(folder / "companion", companion_script());
    // $$ is the script's own process id, so it ends by signal and has no exit code of its own.
    write_program(folder / "killed", "#!/bin/sh\nkill -KILL $$\n");
    environment.set("KIV_MCP_BIN", (folder / "companion").string());
    // The fake companion takes its exit code from this variable, so the environment has to reach
    // the started process.
    environment.set("COMPANION_EXIT", "3");
    // A code other than 0 from the companion is its own result: it's passed on with no error text
    // added by kiv.
    EXPECT_EQ(run({}), (ExtensionRun{3, std::nullopt}));
    // 255 is the highest exit status a process can report, and it too comes through unchanged.
    environment.set("COMPANION_EXIT", "255");
    EXPECT_EQ(run({}), (ExtensionRun{255, std::nullopt}));
    environment.set("KIV_MCP_BIN", (folder / "killed").string());
    // Death by a signal becomes 128 plus its number, as shells report it: SIGKILL is 9, which
    // gives 137.
    EXPECT_EQ(run({}), (ExtensionRun{128 + 9, std::nullopt}));
    // Written with write_file and not write_program, so the file exists but has no execute bit.
    // The error names that cause, unlike the one for a path where nothing exists.
    write_file(folder / "not-executable", "#!/bin/sh\n");
    environment.set("KIV_MCP_BIN", (folder / "not-executable").string());
    EXPECT_EQ(run({}), (ExtensionRun{2, "cannot start " + (folder / "not-executable").string() +
                                            ": Permission denied"}));
}

}  // namespace
}  // namespace kiv::testing
