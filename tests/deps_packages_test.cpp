// `kiv deps` and the packages a project declares: a declaration it can't read fails the command
// with its finding, where the installation itself stops without a word.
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

}  // namespace
