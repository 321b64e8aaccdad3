/*
 * Checks how declared macro packages are turned into folders and lists of macro files. A git
 * declaration is matched to a pin in `kiv.lock` and from there to an installed folder, a local one
 * is followed by its path, and in both cases the name comes from the folder's `kiv_package.yml`.
 * Packages that can't be used become diagnostics and the rest are still returned. Resolving is
 * given only the project folder and reads the disk, so each test has to write its lock and
 * manifests before it calls `resolve`.
 */
#include "kiv-core/src/packages/resolve.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/src/packages/git_package.h"
#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/packages/manifest.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

// Forty hexadecimal digits, because a lock whose commit has another form is refused when it is
// read.
const std::string commit(40, 'c');

// Gives each finding as code, file and message. The file is dereferenced unchecked, so this only
// suits findings that carry one.
std::vector<std::string> messages(const Diagnostics& diagnostics) {
    std::vector<std::string> lines;
    for (const Diagnostic& d : diagnostics)
        lines.push_back(fmt::format("{} {} {}", code_name(d.code), d.file->string(), d.message));
    return lines;
}

TEST(PackageManifest, NameRuleAndReaderErrors) {
    TempFolder folder;
    const std::string manifest = (folder / "kiv_package.yml").string();
    struct Case {
        // `nullopt` means that no manifest is written at all, unlike an empty text, which makes an
        // empty file.
        std::optional<std::string> text;
        // Either the name that was read or the whole error message, depending on the case.
        std::string result;
    };
    // A name may start with `_` but not with a digit, though the message lists only the allowed
    // characters. An empty manifest is reported as lacking `name`, not as something other than a
    // map. A manifest that isn't valid UTF-8 gives the same error as one that doesn't exist.
    for (const Case& c : {
             Case{"name: _x9\n", "_x9"},
             Case{"name: utils\nversion: 3\nmacros: [a]\n", "utils"},
             Case{"name: 2fast\n", manifest + ": package name `2fast` must be letters, digits and `_`"},
             Case{"name: my-pkg\n", manifest + ": package name `my-pkg` must be letters, digits and `_`"},
             Case{"name: ''\n", manifest + ": package name `` must be letters, digits and `_`"},
             Case{"", manifest + ": missing field `name`"},
             Case{"other: 1\n", manifest + ": missing field `name`"},
             Case{"name: a\nname: b\n", manifest + ": duplicate key `name` at line 2, column 1"},
             Case{"- a\n", manifest + ": expected a map, found a list at line 1"},
             Case{"name: [a]\n", manifest + ": `name`: expected a string, found a list at line 1"},
             Case{std::string("name: a\xff\n"), folder.path().string() + " has no kiv_package.yml"},
             Case{std::nullopt, folder.path().string() + " has no kiv_package.yml"},
         }) {
        // Clears the previous case's manifest; the last case writes none and would otherwise read
        // the one before it. Removing a file that isn't there is no error.
        fs::remove(manifest);
        if (c.text) write_file(manifest, *c.text);
        auto name = read_package_manifest(folder.path());
        EXPECT_EQ(name ? *name : name.error().message, c.result) << c.text.value_or("(none)");
    }
}

// GoogleTest builds a new fixture for each test, so the project folder and the diagnostics start
// out empty every time.
class ResolvePackages : public ::testing::Test {
  protected:
    // Returns the folder it was given, so a test can set a package up and keep its expected path
    // in one step.
    fs::path package(const fs::path& folder, const std::string& name) {
        write_file(folder / "kiv_package.yml", "name: " + name + "\n");
        return folder;
    }
    void lock_packages(std::map<std::string, LockedPackage> packages) {
        Lock lock;
        lock.packages = std::move(packages);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_TRUE(write_lock_file(project.path(), lock));
    }
    // Findings are added to the shared `diagnostics`, so a second call in one test would see those
    // of the first as well.
    std::vector<MacroPackage> resolve(const std::vector<PackageDeclaration>& declared) {
        return resolve_installed_packages(project.path(), declared, diagnostics);
    }

    TempFolder project;
    Diagnostics diagnostics;
};

TEST_F(ResolvePackages, FindsGitPackagesByTheirPinAndLocalOnesByPath) {
    // The pin's name locates the folder; the manifest's name names the package. A marker that
    // differs from the pin is no concern here.
    const fs::path installed = package(source_package_dir(project.path(), "old_name"), "utils");
    // Differs on purpose from the lock's commit, which is all `c`.
    write_file(installed / ".kiv_commit", std::string(40, 'd'));
    write_file(installed / "macros/a.sql", "");
    write_file(installed / "macros/b/c.sql", "");
    // Neither this file nor `x.SQL` may appear in the result: only the exact ending `.sql` counts,
    // at any depth below `macros`.
    write_file(installed / "macros/README.md", "");
    write_file(installed / "macros/x.SQL", "");
    TempFolder elsewhere;
    const fs::path absolute = package(elsewhere / "abs", "abs_pkg");
    package(project / "rel", "rel_pkg");
    lock_packages({{"old_name", {"file:///u", "v1", commit}}});

    // The git package is declared at `v9` but locked at `v1` and is still found, because the pin
    // is matched by its address.
    auto packages = resolve({{"dependencies.yml", GitSource{"file:///u", "v9"}},
                             {"dependencies.yml", LocalSource{absolute.string()}},
                             {"packages.yml", LocalSource{"rel"}}});
    // `front()` is evaluated only when the check fails, and then there is at least one message.
    EXPECT_TRUE(diagnostics.empty()) << messages(diagnostics).front();
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[0],
              (MacroPackage{"utils", installed, {installed / "macros/a.sql", installed / "macros/b/c.sql"}}));
    // A package without a `macros` folder is valid and has an empty list of files.
    EXPECT_EQ(packages[1], (MacroPackage{"abs_pkg", absolute, {}}));
    EXPECT_EQ(packages[2].name, "rel_pkg");
    // A relative local path is taken from the project folder, not from the directory the tests run
    // in.
    EXPECT_EQ(packages[2].dir, project / "rel");
}

TEST_F(ResolvePackages, ReportsWhatCannotBeUsed) {
    const fs::path first = package(project / "first", "shared");
    const fs::path second = package(project / "second", "shared");
    package(project / "bad", "my-pkg");
    // Makes only the parent, so `gone_pkg` itself stays absent. It also lets `../escape` be
    // followed on disk, since a path with `..` needs the folder it steps out of to exist; the
    // refusal below therefore rests on the name.
    fs::create_directories(source_package_dir(project.path(), "gone_pkg").parent_path());
    // A pin whose name isn't a package name never becomes a folder.
    package(project / "kiv_deps/escape", "escape");
    lock_packages(
        {{"gone_pkg", {"file:///gone", "v1", commit}}, {"../escape", {"https://u:pw@h/e", "v1", commit}}});

    // Seven declarations give one package and six findings, reported in the order of the
    // declarations.
    auto packages = resolve({{"dependencies.yml", LocalSource{"first"}},
                             {"dependencies.yml", LocalSource{"second"}},
                             {"packages.yml", LocalSource{"bad"}},
                             {"packages.yml", LocalSource{"missing"}},
                             {"packages.yml", GitSource{"file:///gone", "v1"}},
                             {"packages.yml", GitSource{"https://u:pw@h/e", "v1"}},
                             {"packages.yml", GitSource{"file:///never", "v1"}}});
    ASSERT_EQ(packages.size(), 1u);
    // Of two packages with the same name, the one declared first is kept and the later one is
    // reported.
    EXPECT_EQ(packages[0].dir, first);
    // An address that was pinned but not installed and one with no pin at all give the same
    // message. The user and password in an address are replaced by `***`, so they don't reach the
    // output.
    EXPECT_EQ(
        messages(diagnostics),
        (std::vector<std::string>{
            fmt::format("duplicate-package dependencies.yml two packages are named `shared` ({} and {})",
                        first.string(), second.string()),
            fmt::format("invalid-package packages.yml {}/kiv_package.yml: package name `my-pkg` must be "
                        "letters, digits and `_`",
                        (project / "bad").string()),
            "package-missing packages.yml local package `missing` doesn't exist",
            "package-missing packages.yml the package from file:///gone isn't installed; run `kiv deps`",
            "package-missing packages.yml the package from https://***@h/e isn't installed; run `kiv deps`",
            "package-missing packages.yml the package from file:///never isn't installed; run `kiv deps`",
        }));
}

TEST_F(ResolvePackages, ABrokenLockMakesEveryGitPackageMissing) {
    // The list is never closed, so the lock can't be parsed.
    write_file(project / "kiv.lock", "packages: [\n");
    package(project / "loc", "loc");
    auto packages = resolve(
        {{"dependencies.yml", GitSource{"file:///u", "v1"}}, {"dependencies.yml", LocalSource{"loc"}}});
    ASSERT_EQ(packages.size(), 1u);
    // The broken lock adds no finding of its own here. The git package is reported as not
    // installed, and the local one, which needs no pin, still resolves.
    EXPECT_EQ(messages(diagnostics),
              (std::vector<std::string>{"package-missing dependencies.yml the package from "
                                        "file:///u isn't installed; run `kiv deps`"}));
}

}  // namespace
}  // namespace kiv
