#include "kiv-core/src/packages/declarations.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/tests/finding_lines.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

using testing::finding_lines;

PackageDeclaration git(const char* file, const char* url, const char* revision) {
    return PackageDeclaration{file, GitSource{url, revision}};
}
PackageDeclaration local(const char* file, const char* path) {
    return PackageDeclaration{file, LocalSource{path}};
}

struct PackageDeclarationCase {
    const char* what;
    std::string dependencies;  // dependencies.yml; none when empty
    std::string packages;      // packages.yml; none when empty
    std::vector<PackageDeclaration> declared;
    std::vector<std::string> findings;
};

TEST(PackageDeclarations, ReadsBothFilesWithTheirRules) {
    const PackageDeclarationCase cases[] = {
        {"only packages.yml",
         "",
         "packages:\n  - local: ../shared\n",
         {local("packages.yml", "../shared")},
         {}},
        {"one local folder in both files",
         "packages:\n  - local: ../shared\n",
         "x: 1\npackages:\n  - local: ../shared\n",
         {local("dependencies.yml", "../shared")},
         {}},
        {"one address at two revisions",
         "packages:\n  - {git: file:///r, revision: v1}\n",
         "\npackages:\n  - {git: file:///r, revision: v2}\n",
         {git("dependencies.yml", "file:///r", "v1")},
         {"conflicting-packages packages.yml:2 this package is also declared in dependencies.yml with a "
          "different "
          "revision"}},
        {"one address twice in one file, and a local folder of the same text",
         "packages:\n  - {git: a, revision: v1}\n  - {git: a, revision: v1}\n  - local: a\n",
         "",
         {git("dependencies.yml", "a", "v1"), local("dependencies.yml", "a")},
         {}},
        {"texts stay as written, an unquoted tag keeps its text",
         "packages:\n  - {git: ' https://x/A.git ', revision: 1.0}\n  - {git: y, revision: 2024}\n  - "
         "{local: p, "
         "revision: v1}\n",
         "",
         {git("dependencies.yml", " https://x/A.git ", "1.0"), git("dependencies.yml", "y", "2024"),
          local("dependencies.yml", "p")},
         {}},
        {"every bad entry at the line of `packages:`",
         "# c\npackages:\n  - {git: x}\n  - {git: x, revision: v, local: y}\n  - {revision: v}\n  - {git: 3, "
         "revision: v}\n  - package: utils\n  - shared\n  - {git: '-upload-pack=x', revision: v}\n  - {git: "
         "'https://u:secret@h/r', revision: '--force'}\n  - {git: 'https://u:secret@h/r'}\n",
         "",
         {},
         {"invalid-packages dependencies.yml:2 git package `x` needs a `revision` (a tag, branch or commit)",
          "invalid-packages dependencies.yml:2 each package needs exactly one of `git:` (with `revision:`) "
          "or "
          "`local:`",
          "invalid-packages dependencies.yml:2 `package: utils`: registry packages aren't available yet; use "
          "`git:` "
          "or `local:`",
          "invalid-packages dependencies.yml:2 git package `-upload-pack=x`: an address or revision can't "
          "start "
          "with `-`",
          "invalid-packages dependencies.yml:2 git package `https://***@h/r`: an address or revision can't "
          "start "
          "with `-`",
          "invalid-packages dependencies.yml:2 git package `https://***@h/r` needs a `revision` (a tag, "
          "branch or "
          "commit)"}},
        {"a map in place of a list",
         "\n\npackages:\n  a: b\n",
         "",
         {},
         {"invalid-packages dependencies.yml:3 `packages` must be a list"}},
        {"no value", "packages:\n", "", {}, {}},
        {"a file whose extensions are malformed contributes nothing",
         "extensions:\n  - {name: a}\npackages:\n  - local: x\n",
         "packages:\n  - local: y\n",
         {local("packages.yml", "y")},
         {}},
        {"a file that isn't YAML contributes nothing",
         "packages: [\n",
         "packages:\n  - local: y\n",
         {local("packages.yml", "y")},
         {}},
    };
    for (const PackageDeclarationCase& c : cases) {
        TempFolder project;
        if (!c.dependencies.empty()) write_file(project / "dependencies.yml", c.dependencies);
        if (!c.packages.empty()) write_file(project / "packages.yml", c.packages);
        Diagnostics diagnostics;
        EXPECT_EQ(read_dependencies_file(project.path(), diagnostics), c.declared) << c.what;
        EXPECT_EQ(finding_lines(diagnostics), c.findings) << c.what;
    }
}

TEST(PackageDeclarations, AFolderNamedLikeTheFileIsPassedOver) {
    TempFolder project;
    fs::create_directories(project / "dependencies.yml");
    write_file(project / "packages.yml", "packages:\n  - local: y\n");
    Diagnostics diagnostics;
    EXPECT_EQ(read_dependencies_file(project.path(), diagnostics), (std::vector{local("packages.yml", "y")}));
    EXPECT_TRUE(diagnostics.empty());
}

}  // namespace
}  // namespace kiv
