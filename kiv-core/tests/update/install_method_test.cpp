// How a copy of kiv was installed, told from fake layouts: where it lies, the environment and the
// records beside it.

#include "kiv-core/src/update/install_method.h"

#include <gtest/gtest.h>

#include "kiv-core/src/update/install_receipt.h"
#include "kiv-core/src/update/path_components.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/update/update_fixture.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// One fake installation and the kind it must be told as. Paths are relative, because the folder
// they are laid out in is made anew for each row.
struct Layout {
    const char* name;
    fs::path executable;                                           // under the root
    // Maps a path to the text of the file, for receipts and toolchain records. The interpreter
    // files are empty, since only their presence matters.
    std::map<fs::path, std::string> files;                         // under the root
    // A value here must contain "{root}": the loop below replaces it without checking that it was
    // found, and std::string::replace throws when given npos as the position.
    std::vector<std::pair<const char*, std::string>> environment;  // "{root}" stands for the root
    InstallKind expected;
    // Looked at only in rows that expect pip. The word "python" means the bare command, the answer
    // when no interpreter is found beside the package.
    fs::path python = {};  // pip's interpreter under the root, or "python"
};

class InstallMethodTest : public UpdateTest {};

TEST_F(InstallMethodTest, EachLayoutIsToldByItsPathEnvironmentOrRecords) {
    const ToolchainInstaller installer = toolchain_installer();
    // Relies on the order of the list, the git index first and the sparse index second; `at`
    // throws if either is missing.
    const std::string git_source = installer.registry_sources.at(0);
    const std::string sparse_source = installer.registry_sources.at(1);
    const std::string release = release_receipt();
    // The same receipt serves the uv, pipx and pip rows, so only the path and the environment can
    // tell those three apart.
    const std::string pypi = R"({"schema": 1, "source": "pypi"})";
    // The name of the record file, placed under `tools/`, the folder above the `bin` that holds
    // the program.
    const std::string& record = installer.record_file;
    // Many rows are near misses of another one. Homebrew's `Cellar` must match in case, while
    // Scoop's and pipx's folders match in any case. SCOOP=sc doesn't cover `scx`, as whole
    // components are compared. A toolchain record counts only for the package itself from a
    // registry source: from a local checkout, or when unreadable, the release receipt beside the
    // program decides. A receipt needs a positive whole `schema`, a known source, no key twice and
    // nothing after the object. With a pypi receipt, pip is what remains when neither uv nor pipx
    // fits.
    const std::vector<Layout> layouts = {
        {"Homebrew's cellar", "Cellar/kiv/0.4.5/bin/kiv", {}, {}, InstallKind::homebrew},
        {"a cellar is no Homebrew",
         "cellar/kiv/0.4.5/bin/kiv",
         {{"cellar/kiv/0.4.5/bin/kiv-receipt.json", release}},
         {},
         InstallKind::release_archive},
        {"Scoop's apps in any case", "Scoop/Apps/kiv/current/kiv", {}, {}, InstallKind::scoop},
        {"under SCOOP", "sc/shims/kiv", {}, {{"SCOOP", "{root}/sc"}}, InstallKind::scoop},
        {"under SCOOP_GLOBAL", "global/kiv", {}, {{"SCOOP_GLOBAL", "{root}/global/"}}, InstallKind::scoop},
        {"SCOOP is a prefix of the name only",
         "scx/kiv",
         {},
         {{"SCOOP", "{root}/sc"}},
         InstallKind::unrecognised},
        {"SCOOP names no folder", "sc/kiv", {}, {{"SCOOP", "{root}/missing"}}, InstallKind::unrecognised},
        {"the toolchain from its git index",
         "tools/bin/kiv",
         {{"tools/" + record, toolchain_record("kiv-cli 0.4.4 (" + git_source + ")", R"(["kiv"])")}},
         {},
         InstallKind::toolchain},
        {"the toolchain from its sparse index, kiv.exe",
         "tools/bin/kiv",
         {{"tools/" + record,
           toolchain_record("kiv-cli 0.4.4 (" + sparse_source + ")", R"(["kiv.exe.exe"])")}},
         {},
         InstallKind::toolchain},
        {"the toolchain from a checkout",
         "tools/bin/kiv",
         {{"tools/" + record, toolchain_record("kiv-cli 0.4.4 (path+file:///src/kiv)", R"(["kiv"])")},
          {"tools/bin/kiv-receipt.json", release}},
         {},
         InstallKind::release_archive},
        {"the toolchain's record of another program",
         "tools/bin/kiv",
         {{"tools/" + record, toolchain_record("kiv-cli-extra 1.0.0 (" + git_source + ")", R"(["kiv"])")}},
         {},
         InstallKind::unrecognised},
        {"an unreadable toolchain record",
         "tools/bin/kiv",
         {{"tools/" + record, "{not json"}, {"tools/bin/kiv-receipt.json", release}},
         {},
         InstallKind::release_archive},
        {"a release receipt",
         "bin/kiv",
         {{"bin/kiv-receipt.json", release}},
         {},
         InstallKind::release_archive},
        {"no receipt", "bin/kiv", {}, {}, InstallKind::unrecognised},
        {"schema 0",
         "bin/kiv",
         {{"bin/kiv-receipt.json", R"({"schema": 0, "source": "release_archive"})"}},
         {},
         InstallKind::unrecognised},
        {"no schema",
         "bin/kiv",
         {{"bin/kiv-receipt.json", R"({"source": "release_archive"})"}},
         {},
         InstallKind::unrecognised},
        {"a negative schema",
         "bin/kiv",
         {{"bin/kiv-receipt.json", R"({"schema": -1, "source": "release_archive"})"}},
         {},
         InstallKind::unrecognised},
        {"a fractional schema",
         "bin/kiv",
         {{"bin/kiv-receipt.json", R"({"schema": 1.5, "source": "release_archive"})"}},
         {},
         InstallKind::unrecognised},
        {"a key twice",
         "bin/kiv",
         {{"bin/kiv-receipt.json", R"({"schema": 1, "source": "release_archive", "schema": 1})"}},
         {},
         InstallKind::unrecognised},
        {"text after the receipt",
         "bin/kiv",
         {{"bin/kiv-receipt.json", release + " x"}},
         {},
         InstallKind::unrecognised},
        {"another source",
         "bin/kiv",
         {{"bin/kiv-receipt.json", R"({"schema": 1, "source": "conda"})"}},
         {},
         InstallKind::unrecognised},
        {"uv's tools",
         "uv/tools/kiv-cli/bin/kiv",
         {{"uv/tools/kiv-cli/bin/kiv-receipt.json", pypi}},
         {},
         InstallKind::uv},
        {"under UV_TOOL_DIR",
         "mytools/kiv-cli/bin/kiv",
         {{"mytools/kiv-cli/bin/kiv-receipt.json", pypi}},
         {{"UV_TOOL_DIR", "{root}/mytools"}},
         InstallKind::uv},
        {"pipx's venvs",
         "PipX/Venvs/kiv-cli/bin/kiv",
         {{"PipX/Venvs/kiv-cli/bin/kiv-receipt.json", pypi}},
         {},
         InstallKind::pipx},
        {"under PIPX_HOME",
         "px/kiv-cli/bin/kiv",
         {{"px/kiv-cli/bin/kiv-receipt.json", pypi}},
         {{"PIPX_HOME", "{root}/px"}},
         InstallKind::pipx},
        {"pip's environment",
         "venv/lib/python3.12/site-packages/kiv/bin/kiv",
         {{"venv/lib/python3.12/site-packages/kiv/bin/kiv-receipt.json", pypi}, {"venv/bin/python", ""}},
         {},
         InstallKind::pip,
         "venv/bin/python"},
        {"pip's environment, its lib folder without python*",
         "venv/Lib/dist-packages/kiv/kiv",
         {{"venv/Lib/dist-packages/kiv/kiv-receipt.json", pypi}, {"venv/bin/python", ""}},
         {},
         InstallKind::pip,
         "venv/bin/python"},
        {"pip's environment without its interpreter",
         "venv/lib/python3.12/site-packages/kiv/bin/kiv",
         {{"venv/lib/python3.12/site-packages/kiv/bin/kiv-receipt.json", pypi}},
         {},
         InstallKind::pip,
         "python"},
        {"pip without site-packages",
         "pybin/kiv",
         {{"pybin/kiv-receipt.json", pypi}},
         {},
         InstallKind::pip,
         "python"},
    };
    for (const Layout& layout : layouts) {
        // Adds the row's name to a failure message, as the checks below are the same lines for
        // each row.
        SCOPED_TRACE(layout.name);
        // Many rows use the same `bin/kiv`, so a shared folder would let the receipt of one row
        // decide the next.
        TempFolder case_folder(root());
        // Resolved once, so that the files, the variables and the expected interpreter share one
        // spelling even if the temporary folder lies behind a link.
        const fs::path base = fs::canonical(case_folder.path());
        const fs::path executable = base / layout.executable;
        write_file(executable, program_script("0.4.4"));
        for (const auto& [path, text] : layout.files) write_file(base / path, text);
        // Holds the variables until the end of the row: they must still be set when the method is
        // detected, and gone before the next row.
        std::vector<std::unique_ptr<ScopedEnvironment>> variables;
        for (const auto& [name, value] : layout.environment) {
            std::string expanded = value;
            // The 6 is the length of "{root}", so "{root}/global/" becomes the base folder
            // followed by "/global/". Only the first occurrence is replaced.
            expanded.replace(expanded.find("{root}"), 6, base.string());
            variables.push_back(std::make_unique<ScopedEnvironment>(name, expanded));
        }
        const InstallMethod method = detect_install_method(executable, installer);
        EXPECT_EQ(method.kind, layout.expected);
        if (layout.expected == InstallKind::pip) {
            // For a package in venv/lib/python3.12/site-packages the interpreter is
            // venv/bin/python if that file exists. The bare "python" is compared as it is, since
            // joining it to the base would name a file there.
            EXPECT_EQ(method.python, layout.python == "python" ? fs::path("python") : base / layout.python);
        }
    }
}

// The root is kept as a component of its own, and the pair test asks for two neighbours in the
// given order, which is how a layout such as Scoop/Apps can be found anywhere in a path.
TEST(PathComponents, LowerCasedWithTheRootAndPairedInOrder) {
    const auto components = lowercase_components("/Opt/SCOOP/Apps/kiv");
    EXPECT_EQ(components, (std::vector<std::string>{"/", "opt", "scoop", "apps", "kiv"}));
    EXPECT_TRUE(has_component_pair(components, "scoop", "apps"));
    EXPECT_FALSE(has_component_pair(components, "apps", "scoop"));
    // Both names are present and in this order, but `scoop` stands between them, so they don't
    // form a pair.
    EXPECT_FALSE(has_component_pair(components, "opt", "apps"));
    // The byte FF can't occur in UTF-8, though a file name on Linux may hold it. It is turned into
    // the replacement character U+FFFD, whose UTF-8 form is EF BF BD, and the other components are
    // unaffected.
    EXPECT_EQ(lowercase_components("/a/\xff"), (std::vector<std::string>{"/", "a", "\xEF\xBF\xBD"}));
}

}  // namespace
}  // namespace kiv::testing
