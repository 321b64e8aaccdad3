#include <gtest/gtest.h>

#include "kiv-core/src/project/recorded_settings.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

TEST(TargetFolder, TheFindingNamesTheProjectFileOnlyWhenItsValueWasChosen) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\ntarget_path: .\n");
    const std::string refusal =
        "target path `.` is the project root; generated files can't mix with the project's sources";
    LoadResult from_file = p.load();
    EXPECT_FALSE(from_file.project);
    EXPECT_EQ(p.findings(from_file),
              "error[invalid-target-path]: kiv_project.yml:2: `target_path` in "
              "kiv_project.yml: " +
                  refusal);
    LoadOptions flag;
    flag.target_path = ".";
    EXPECT_EQ(p.load_findings(flag), "error[invalid-target-path]: --target-path: " + refusal);
    p.environment().set("KIV_TARGET_PATH", "");
    EXPECT_EQ(p.load_findings(),
              "error[invalid-target-path]: kiv_project.yml:2: `target_path` in "
              "kiv_project.yml: " +
                  refusal);
    p.environment().set("KIV_TARGET_PATH", ".");
    EXPECT_EQ(p.load_findings(), "error[invalid-target-path]: KIV_TARGET_PATH: " + refusal);

    // A value that is no text stops the load whatever the flag says.
    p.file("kiv_project.yml", "name: p\ntarget_path: 5\n");
    EXPECT_EQ(p.load_findings(flag), "error[invalid-field]: kiv_project.yml:2: `target_path` must be a path");
}

TEST(TargetFolder, WorkspaceWarningAndTheWalkSkipsTheTargetFolder) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\ntarget_path: out/site\n")
        .file("out/site/generated.yml", "x: 1\n")
        .file("out/kept.yml", "queries: []\nname: kept\n");
    LoadResult result = p.load({}, early_steps());
    ASSERT_TRUE(result.project);
    EXPECT_EQ(result.project->target_folder.path, p.path("out/site"));
    EXPECT_EQ(result.project->project_files, (std::vector<std::string>{"kiv_project.yml", "out/kept.yml"}));
    EXPECT_EQ(p.findings(result), "");

    std::filesystem::remove_all(p.path("out/site"));
    LoadOptions workspace;
    workspace.target_path = "/Workspace/Users/me/target";
    EXPECT_EQ(
        p.findings(p.load(workspace, early_steps())),
        "warning[target-path-on-workspace]: the target path /Workspace/Users/me/target is in Databricks "
        "Workspace files, which don't reliably keep KIV's atomic writes and run pointer; use a Volume "
        "(`/Volumes/<catalog>/<schema>/<volume>/...`) or local disk");
    workspace.target_path = "/workspace/x";
    EXPECT_EQ(p.findings(p.load(workspace, early_steps())), "");
}

TEST(RecordedSettings, EachWithItsSource) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").file("profiles.yml", "");
    LoadOptions options;
    options.settings = {{"timezone", "UTC", SettingFromFlag{"--timezone"}},
                        {"target_path", "caller's", SettingFromDefault{}},
                        {"run_date", std::nullopt, SettingFromDefault{}}};
    LoadResult result = p.load(options);
    ASSERT_TRUE(result.project);
    std::string text = lines(setting_lines(result.project->settings));
    for (std::size_t at; (at = text.find(p.root().string())) != std::string::npos;)
        text.replace(at, p.root().string().size(), "$ROOT");
    EXPECT_EQ(
        text,
        lines({"timezone = UTC (--timezone)", "run_date = unset (default)", "target = dev (default)",
               "target_path = $ROOT/target (default)", "profiles_dir = $ROOT (the project directory)",
               "plugins_dir = $ROOT/kiv_deps/plugins (default)",
               "registry_url = https://kiv.example.org/releases/download/registry/packages.json (default)"}));

    p.environment()
        .set("KIV_TARGET", "prod")
        .set("KIV_PLUGINS_DIR", "/opt/plugins")
        .set("KIV_REGISTRY_URL", "https://me:t0ken-abc@registry.example/index.json")
        .set("KIV_PROFILES_DIR", "/etc/kiv");
    LoadOptions flags;
    flags.target_path = "/tmp/kiv-out";
    result = p.load(flags);
    ASSERT_TRUE(result.project);
    EXPECT_EQ(
        lines(setting_lines(result.project->settings)),
        lines({"target = prod (KIV_TARGET)", "target_path = /tmp/kiv-out (--target-path)",
               "profiles_dir = /etc/kiv (KIV_PROFILES_DIR)", "plugins_dir = /opt/plugins (KIV_PLUGINS_DIR)",
               "registry_url = https://*****@registry.example/index.json (KIV_REGISTRY_URL)"}));
}

// The index carries the checksums that prove the downloads, so it is never read over plain http.
TEST(RecordedSettings, ARegistryIndexOverPlainHttpIsRefused) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").file("profiles.yml", "");
    const struct {
        const char* address;
        std::string findings;
    } cases[] = {
        {"http://me:t0ken-abc@registry.example/index.json",
         "error[invalid-field]: `KIV_REGISTRY_URL` `http://*****@registry.example/index.json` must be an "
         "https "
         "address or a local path: the index carries the checksums of the downloads"},
        {"ftp://registry.example/index.json",
         "error[invalid-field]: `KIV_REGISTRY_URL` `ftp://registry.example/index.json` must be an https "
         "address or a local path: the index carries the checksums of the downloads"},
        {"Https://registry.example/index.json", ""},
        {"/srv/registry/index.json", ""},
    };
    for (const auto& c : cases) {
        p.environment().set("KIV_REGISTRY_URL", c.address);
        EXPECT_EQ(p.load_findings(), c.findings) << c.address;
    }
}

TEST(RecordedSettings, ARecordedNameMovesToTheEnd) {
    std::vector<Setting> settings = {{"a", "1", SettingFromDefault{}},
                                     {"b", std::nullopt, SettingFromDefault{}}};
    record_setting(settings, {"a", "2", SettingFromProjectFile{"target_path"}});
    EXPECT_EQ(lines(setting_lines(settings)),
              lines({"b = unset (default)", "a = 2 (`target_path` in kiv_project.yml)"}));
    remove_setting(settings, "b");
    EXPECT_EQ(settings.size(), 1U);
}

}  // namespace
}  // namespace kiv::testing
