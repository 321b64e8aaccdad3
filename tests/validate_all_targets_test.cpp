// `kiv validate` checks the connection settings a run would use, and with --all-targets every
// entry of every profile.
#include <gtest/gtest.h>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// Builds a project whose profiles hold one usable entry and two with problems, then validates it
// three times: plainly, with --all-targets, and with --all-targets once the project file has an
// error of its own. Each call is a new process that reads the folder again, so rewriting a file
// between calls is enough to change the case. Findings are looked for as substrings of standard
// output. KIV_VALIDATE_UNSET is removed here because the expected warning depends on it being
// absent.
const kiv_e2e::Options all_targets_env{.unset = {"KIV_TIMEZONE", "KIV_RUN_AT", "KIV_RUN_DATE", "KIV_TARGET",
                                                 "KIV_TARGET_PATH", "KIV_PROFILES_DIR", "KIV_PLUGINS_DIR",
                                                 "KIV_VALIDATE_UNSET"}};

kiv_e2e::Result validate(const SampleFolder& project, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"validate", "--project-dir", project.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kiv(args, all_targets_env);
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST(ValidateSettings, AllTargetsChecksEveryEntryOfEveryProfile) {
    SampleFolder project;
    project.install_plugins();
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    project.file("profiles.yml",
                 "connections:\n"
                 "  shop:\n"
                 "    targets:\n"
                 "      dev: {type: sqlite, path: shop.db}\n"
                 "      prod: {type: sqlite, path: \"{{ env_var('KIV_VALIDATE_UNSET') }}\"}\n"
                 "  archive:\n"
                 "    targets:\n"
                 "      dev: {type: sqlite, path: \"{{ target }}\"}\n");
    project.file("reports/sales/sales.yml", "queries: [sales]\noutput:\n  - {name: sales, format: csv}\n");
    project.file("reports/sales/sales.sql", "select 1 as a\n");
    // The profiles file is named by its full path: it may lie outside the project.
    const std::string profiles = project.path() + "/profiles.yml";
    const std::string unset = "warning[unset-env-var]: " + profiles +
                              ":2: connection `shop` (entry `prod`): `env_var('KIV_VALIDATE_UNSET')`: "
                              "environment variable `KIV_VALIDATE_UNSET` is not set and no default is given; "
                              "`kiv run` will need it";
    // An unset variable is only a warning, while an undefined name such as `target` is an error,
    // so this finding is what makes the second call exit with 1.
    const std::string broken = "error[invalid-connection-setting]: " + profiles +
                               ":6: connection `archive` (entry `dev`): profiles.yml: 'target' is undefined";

    // The run uses `shop` on `dev` only.
    const auto used = validate(project);
    EXPECT_EQ(used.code, 0) << used.out << used.err;
    EXPECT_FALSE(has(used.out, "unset-env-var")) << used.out;
    EXPECT_FALSE(has(used.out, "invalid-connection-setting")) << used.out;

    const auto all = validate(project, {"--all-targets"});
    EXPECT_EQ(all.code, 1) << all.out << all.err;
    EXPECT_TRUE(has(all.out, unset)) << all.out;
    EXPECT_TRUE(has(all.out, broken)) << all.out;

    // A project with errors skips the compile pass, but --all-targets still checks the settings.
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\ncolour: red\n");
    const auto with_errors = validate(project, {"--all-targets"});
    EXPECT_EQ(with_errors.code, 1);
    // The unknown key alone would give exit code 1, so this warning is the proof that the settings
    // were checked. The absence of `Compiled` below shows that the compile pass was left out.
    EXPECT_TRUE(has(with_errors.out, unset)) << with_errors.out;
    EXPECT_FALSE(has(with_errors.out, "Compiled")) << with_errors.out;
}

}  // namespace
