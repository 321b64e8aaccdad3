/*
 * Checks how the `reports:` tree of kiv_project.yml becomes one configuration per folder, which
 * mistakes in it are reported, and which configurations apply to a given folder. The
 * configurations are read from the load context, so two of the tests pass a recorder as the loader
 * services, run the load, and then inspect what the recorder kept. The remaining test needs the
 * findings text alone.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/load/folder_configs.h"
#include "kiv-core/src/load/load_context.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

// Keeps the folder configurations of a load for the test to look at.
class FolderConfigRecorder : public LoaderServices {
  public:
    // Mutable because the hook that fills it is const.
    mutable FolderConfigs configs;
    // The load context is handed to the hooks, so this is where the test can get at it. It relies
    // on the folder configurations being complete before sources are read.
    void read_sources(LoadContext& c) const override { configs = c.folder_configs; }
};

TEST(FolderConfig, EveryFindingOfTheTree) {
    TempProject p;
    // The numbers at the ends of these lines are line numbers in the YAML, which the expected
    // findings cite; inserting a line shifts all those after it. `sales/eu` and `plain` are
    // created on disk while `archive` isn't, so `archive` gets the unknown-folder warning.
    p.file("kiv_project.yml",
           "name: p\n"
           "reports:\n"
           "  +tags: finance\n"           // 3
           "  +profile: warehouse\n"      // 4
           "  sales:\n"                   // 5
           "    +schedule: {cron: x}\n"   // 6
           "    +timezone: Mars/Base\n"   // 7
           "    +locale: [de]\n"          // 8
           "    eu:\n"                    // 9
           "      +schedule: daily\n"     // 10
           "      +output: csv\n"         // 11
           "      +vars: [a]\n"           // 12
           "      +meta: 1\n"             // 13
           "  archive: {+tags: [old]}\n"  // 14
           "  plain: {deeper: {}}\n"      // 15
           "  +colour: red\n"             // 16
           "  colour: red\n"              // 17
           "profiles_dir: x\n")
        .folder("reports/sales/eu")
        .folder("reports/plain");
    FolderConfigRecorder recorder;
    LoadResult result = p.load({}, recorder);
    // None of the errors below stops the load: a project is still expected.
    ASSERT_TRUE(result.project);
    const std::string moved =
        " is no longer supported; declare schedules in schedules.yml as named entries (`name`, "
        "`report:`/`select:`, `cron`/`every`/`rrule`, optional `vars`)";
    // The first finding has no line number: `+profile: warehouse` refers to a profile and the
    // project has no profiles.yml. The others follow the order of the YAML lines.
    EXPECT_EQ(
        p.findings(result),
        lines(
            {"error[profiles-missing]: the project references profiles, but no profiles.yml was found in the "
             "project directory or at $TMP/home/.kiv/profiles.yml",
             "error[invalid-field]: kiv_project.yml:3: `+tags` must be a list of strings",
             "error[schedule-moved]: kiv_project.yml:6: folder `sales`: `+schedule`" + moved,
             "error[invalid-timezone]: kiv_project.yml:7: `+timezone`: `Mars/Base` isn't a timezone; use an "
             "IANA name such as `UTC` or `Australia/Sydney`",
             "error[invalid-locale]: kiv_project.yml:8: `+locale` must be a string, a locale such as `de-DE`",
             "error[schedule-moved]: kiv_project.yml:10: folder `sales.eu`: `+schedule`" + moved,
             "error[invalid-field]: kiv_project.yml:11: `+output` must be a map",
             "error[invalid-field]: kiv_project.yml:12: `+vars` must be a map",
             "error[invalid-field]: kiv_project.yml:13: `+meta` must be a map",
             "warning[unknown-folder]: kiv_project.yml:14: folder config for `archive` matches no folder "
             "under reports/",
             "error[unknown-key]: kiv_project.yml:16: unknown folder config `+colour`; folder config keys "
             "are +meta, +tags, +output, +profile, +schedule, +vars, +timezone, +locale",
             "error[invalid-folder-config]: kiv_project.yml:17: folder config for `colour` must be a map",
             "error[unknown-key]: kiv_project.yml:18: unknown key `profiles_dir`"}));
    // Folders with "+" keys are kept with their valid fields; `plain` has none.
    std::vector<std::vector<std::string>> folders;
    // The key is the folder's path below reports/ as a list of names, so the root is the empty
    // list.
    for (const auto& [folder, config] : recorder.configs) folders.push_back(folder);
    // `archive` is kept although no such folder exists, and `sales` and `sales.eu` are kept
    // although each of their own fields was refused.
    EXPECT_EQ(folders, (std::vector<std::vector<std::string>>{{}, {"archive"}, {"sales"}, {"sales", "eu"}}));
    EXPECT_EQ(recorder.configs.at({}).profile, "warehouse");
    EXPECT_EQ(recorder.configs.at({}).profile_line, 4U);
    // `+tags: finance` is a plain string; it is refused and not turned into a one-item list.
    EXPECT_TRUE(recorder.configs.at({}).tags.empty());
    EXPECT_EQ(recorder.configs.at({"archive"}).tags, std::vector<std::string>{"old"});
}

TEST(FolderConfig, OnlySubfoldersStoreNothingAndTheRootMustBeAMap) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\nreports:\n  nowhere: {deeper: {}}\n");
    // `nowhere` matches no folder either, but it has no "+" key of its own, so there is no
    // unknown-folder warning as there was for `archive`.
    EXPECT_EQ(p.load_findings(), "");
    p.file("kiv_project.yml", "name: p\nreports: 3\n");
    // The empty name between the backticks is the root of the tree.
    EXPECT_EQ(p.load_findings(),
              "error[invalid-folder-config]: kiv_project.yml:2: folder config for `` must be a map");
}

TEST(FolderConfig, ApplicableConfigurationsOutermostFirst) {
    TempProject p;
    p.file("kiv_project.yml",
           "name: p\nreports:\n  +vars: {region: all}\n  +meta: {a: 1}\n  sales:\n    +meta: {b: 2}\n"
           "    +timezone: Europe/Berlin\n    +locale: de-DE\n    eu:\n      +vars: {region: eu}\n")
        .folder("reports/sales/eu");
    FolderConfigRecorder recorder;
    LoadResult result = p.load({}, recorder);
    ASSERT_EQ(p.findings(result), "");
    const FolderConfigs& configs = recorder.configs;
    // Later configurations overwrite earlier ones, so with the outermost first the innermost
    // folder that sets `region` wins. The test for `vars` must come before the lookup, as a folder
    // may set none.
    auto region_of = [&](std::vector<std::string> folder) {
        std::string region;
        for (const FolderConfig* config : find_folder_configs(configs, folder)) {
            if (config->vars && config->vars->contains("region")) region = (*config->vars)["region"];
        }
        return region;
    };
    EXPECT_EQ(region_of({"sales", "eu"}), "eu");
    EXPECT_EQ(region_of({"sales"}), "all");
    // Folders match by their whole path: the `eu` configured below `sales` doesn't apply to
    // `other/eu`, which gets the root's value.
    EXPECT_EQ(region_of({"other", "eu"}), "all");
    // `x` has no configuration of its own, so the three found are those of the root, `sales` and
    // `sales.eu`.
    auto found = find_folder_configs(configs, std::vector<std::string>{"sales", "eu", "x"});
    ASSERT_EQ(found.size(), 3U);
    // The key keeps the full dotted path of the setting, which tells apart two `+meta` from
    // different folders.
    EXPECT_EQ(found[0]->meta->key, "reports.+meta");
    EXPECT_EQ(found[1]->meta->key, "reports.sales.+meta");
    EXPECT_EQ(found[1]->meta->meta.dump(), R"({"b":2})");
    EXPECT_EQ(found[1]->timezone, "Europe/Berlin");
    EXPECT_EQ(found[1]->locale, "de-DE");
    // `eu` sets `+vars` alone. Its `meta` stays empty here: the lookup returns the configurations
    // side by side and doesn't merge them.
    EXPECT_FALSE(found[2]->meta);
}

}  // namespace
}  // namespace kiv::testing
