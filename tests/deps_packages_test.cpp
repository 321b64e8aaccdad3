// `kiv deps` and the packages and plugins a project declares: a declaration it can't read fails the
// command with its finding, where the installation itself stops, or leaves the plugin out, without
// a word.
#include <gtest/gtest.h>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

TEST(DepsPackages, AnInvalidDeclarationFailsWithItsFinding) {
    SampleFolder package;
    package.file("kiv_package.yml", "name: shared\n");
    package.file("macros/util.sql", "{% macro one() %}1{% endmacro %}\n");
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\n");
    project.file("dependencies.yml",
                 "packages:\n  - git: \"-x\"\n    revision: main\n  - local: '" + package.path() + "'\n");
    const auto refused = run_kiv({"deps", "--project-dir", project.path()});
    EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
    EXPECT_EQ(refused.out,
              "error[invalid-packages]: dependencies.yml:1: git package `-x`: an address or revision can't "
              "start with `-`\n");

    project.file("dependencies.yml", "packages:\n  - local: '" + package.path() + "'\n");
    const auto synced = run_kiv({"deps", "--project-dir", project.path()});
    EXPECT_EQ(synced.code, 0) << synced.out << synced.err;
    EXPECT_EQ(
        synced.out,
        "    Synced  0 plugin(s), 1 package(s) and 0 companion(s); plugin/package kiv.lock is up to date\n");
}

// A plugin declaration the load refuses is left out of the project: deps fails with the finding
// as validate prints it, where it reported every plugin synced.
TEST(DepsPackages, AnInvalidPluginDeclarationFailsWithItsFinding) {
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\n");
    const std::pair<std::string, std::string> cases[] = {
        {"plugins:\n  - name: Csv-Format\n",
         "error[invalid-plugin-declaration]: dependencies.yml:2: plugin package `Csv-Format`: a package name "
         "is lowercase letters, digits and `_`"},
        {"plugins:\n  - {name: csv, local: ./kiv-format-csv, version: '1'}\n",
         "error[invalid-plugin-declaration]: dependencies.yml:2: plugin package `csv`: a `local` package has "
         "no `version`: it's used as it is"},
        {"plugins:\n  - csv: '>=1.0'\n  - csv: '<1.0'\n",
         "error[conflicting-plugin-constraints]: dependencies.yml: plugin package `csv` is declared `>=1.0` "
         "in dependencies.yml and `<1.0` in dependencies.yml; no version satisfies both"},
    };
    for (const auto& [declared, finding] : cases) {
        project.file("dependencies.yml", declared);
        const auto refused = run_kiv({"deps", "--project-dir", project.path()});
        EXPECT_EQ(refused.code, 1) << declared << refused.out << refused.err;
        EXPECT_EQ(refused.out, finding + "\n") << declared;
        const auto validated = run_kiv({"validate", "--project-dir", project.path()});
        EXPECT_TRUE(kiv_e2e::has_line(validated.out, finding)) << validated.out;
    }
}

}  // namespace
