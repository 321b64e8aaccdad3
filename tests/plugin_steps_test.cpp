// The package and plugin steps of `run`, `compile` and `validate`: declared plugin packages that
// are missing, plugins no declared package provides, `local:` packages and git packages that
// fail to install.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;
using kiv_e2e::write_sales_project;

const kiv_e2e::Options clean_environment{
    .env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}},
    .unset = {"KIV_TIMEZONE", "KIV_RUN_AT", "KIV_RUN_DATE", "KIV_TARGET", "KIV_TARGET_PATH",
              "KIV_PROFILES_DIR", "KIV_PLUGINS_DIR", "KIV_RUN_TIMEOUT", "KIV_KEEP_RUNS", "KIV_THREADS",
              "KIV_REGISTRY_URL"}};

kiv_e2e::Result kiv(const SampleFolder& project, const std::string& command,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {command, "--project-dir", project.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kiv(args, clean_environment);
}

// A declared package that isn't in the plugin folder: with auto-install off it is reported as
// not installed; with it on, kiv reads the registry's index to install it (a file that isn't
// there in these tests).
TEST(PluginSteps, AMissingDeclaredPackageStopsRunAndCompile) {
    SampleFolder project;
    write_sales_project(project);
    project.file("dependencies.yml", "plugins: [sqlite, csv, {name: pg, version: '^1.2'}]\n");
    const std::string off =
        "the plugin package `pg` (^1.2) isn't installed and auto-install is off; run `kiv deps`";
    const std::string on_prefix = "     Error  can't read /nonexistent/kiv-e2e/packages.json: ";

    const auto run_off = kiv(project, "run", {"--no-auto-install"});
    EXPECT_EQ(run_off.code, 2) << run_off.out << run_off.err;
    EXPECT_TRUE(kiv_e2e::has_line(run_off.out, "     Error  " + off)) << run_off.out;
    const auto run_on = kiv(project, "run");
    EXPECT_EQ(run_on.code, 2);
    EXPECT_NE(run_on.out.find(on_prefix), std::string::npos) << run_on.out;
    EXPECT_FALSE(project.exists("target/run"));

    // `compile` looks at the packages only when it may install them.
    const auto compile_off = kiv(project, "compile", {"--no-auto-install"});
    EXPECT_EQ(compile_off.code, 0) << compile_off.out << compile_off.err;
    const auto compile_on = kiv(project, "compile");
    EXPECT_EQ(compile_on.code, 2);
    EXPECT_NE(compile_on.out.find(on_prefix), std::string::npos) << compile_on.out;

    // `validate` turns each problem into a finding, unless the load already found an error.
    const auto validate_off = kiv(project, "validate", {"--no-auto-install"});
    EXPECT_EQ(validate_off.code, 0) << validate_off.out;
    EXPECT_TRUE(kiv_e2e::has_line(validate_off.out, "warning[plugin-not-installed]: " + off))
        << validate_off.out;
    const auto validate_on = kiv(project, "validate");
    EXPECT_EQ(validate_on.code, 1);
    EXPECT_NE(
        validate_on.out.find("error[plugin-install-failed]: can't read /nonexistent/kiv-e2e/packages.json: "),
        std::string::npos)
        << validate_on.out;
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\ncolour: red\n");
    const auto broken = kiv(project, "validate");
    EXPECT_EQ(broken.out.find("plugin-"), std::string::npos) << broken.out;
}

kiv_e2e::Result kiv_with_registry(const SampleFolder& project, const std::string& command,
                                  const std::string& registry, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {command, "--project-dir", project.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    kiv_e2e::Options options = clean_environment;
    options.env["KIV_REGISTRY_URL"] = registry;
    return run_kiv(args, options);
}

// Where the registry index can be read (a local one here) the finding's advice names the package
// that provides the plugin; with auto-install off it keeps its generic advice.
TEST(PluginSteps, AUsedPluginThatNoDeclaredPackageProvidesStopsTheCommands) {
    SampleFolder project;
    write_sales_project(project);
    project.file("dependencies.yml", "plugins: [sqlite]\n");
    project.file(
        "registry/packages.json",
        R"({"schema": 2, "plugins": [{"name": "office", "provides": ["format/csv"], "versions": []}]})");
    const std::string registry = project.path() + "/registry/packages.json";
    const std::string finding =
        "error[undeclared-plugin]: reports/sales/sales.yml: format `csv` is used by report `sales` (csv is "
        "the "
        "built-in default output), but no plugin package the project declares provides it \u2014 ";
    const std::string generic =
        "add the package with the `csv` format under `plugins:` in dependencies.yml, then run `kiv deps`";
    const std::string from_registry =
        "the `csv` format is in the `office` package: add `office` under `plugins:` "
        "in dependencies.yml, then run `kiv deps`";
    for (const char* command : {"run", "compile", "validate"}) {
        const int failed = std::string(command) == "validate" ? 1 : 2;
        const auto hinted = kiv_with_registry(project, command, registry);
        EXPECT_EQ(hinted.code, failed) << command << "\n" << hinted.out << hinted.err;
        EXPECT_TRUE(kiv_e2e::has_line(hinted.out, finding + from_registry)) << command << "\n" << hinted.out;

        const auto off = kiv_with_registry(project, command, registry, {"--no-auto-install"});
        EXPECT_EQ(off.code, failed) << command << "\n" << off.out << off.err;
        EXPECT_TRUE(kiv_e2e::has_line(off.out, finding + generic)) << command << "\n" << off.out;
    }
}

// A `local:` package runs from the file it names and is recorded in kiv.lock.
TEST(PluginSteps, ALocalPackageRunsFromItsFile) {
    SampleFolder project;
    write_sales_project(project);
    std::filesystem::remove(project.root() / "kiv_deps/plugins/kiv-format-csv");
    std::filesystem::create_directories(project.root() / "bin");
    std::filesystem::create_symlink(KIV_CSV_PLUGIN, project.root() / "bin/kiv-format-csv");
    project.file("dependencies.yml", "plugins:\n  - sqlite\n  - {name: csv, local: bin/kiv-format-csv}\n");
    const auto r = kiv(project, "run");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_TRUE(project.exists("kiv.lock"));
    EXPECT_NE(project.read("kiv.lock").find("local:\n  csv: bin/kiv-format-csv\n"), std::string::npos)
        << project.read("kiv.lock");

    project.file("dependencies.yml", "plugins:\n  - sqlite\n  - {name: csv, local: bin/gone}\n");
    const auto gone = kiv(project, "run");
    EXPECT_EQ(gone.code, 2);
    EXPECT_TRUE(kiv_e2e::has_line(
        gone.out,
        "     Error  the plugin package `csv` is declared `local: bin/gone`, but there's no file there"))
        << gone.out;
}

// A git package that can't be installed stops `run` and `compile` before the load; `validate`
// goes on.
TEST(PluginSteps, AFailedPackageStepStopsRunButNotValidate) {
    SampleFolder project;
    write_sales_project(project);
    project.file("packages.yml", "packages:\n  - git: " + (project.root() / "no-such-repo").string() +
                                     "\n    revision: main\n");
    for (const char* command : {"run", "compile"}) {
        const auto r = kiv(project, command);
        EXPECT_EQ(r.code, 2) << command << "\n" << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with("     Error  ")) << command << "\n" << r.out;
        EXPECT_FALSE(project.exists("target/manifest.json")) << command;
    }
    const auto validate = kiv(project, "validate");
    EXPECT_TRUE(validate.out.starts_with("     Error  ")) << validate.out;
    EXPECT_NE(validate.out.find("Validation failed"), std::string::npos) << validate.out;
    // With auto-install off the package step doesn't run: the load reports the missing package.
    const auto off = kiv(project, "run", {"--no-auto-install"});
    EXPECT_EQ(off.code, 2);
    EXPECT_FALSE(off.out.starts_with("     Error  ")) << off.out;
}

}  // namespace
