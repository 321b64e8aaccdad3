/*
 * Checks which plugin folder is chosen from the environment, a project folder and HOME, how a
 * package version becomes a path, and when two paths count as one folder. The choice depends on
 * process-wide variables, so the fixture restores HOME and drops the override after each test.
 */
#include "kiv-protocol/src/install/plugin_folders.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace kiv {
namespace {

class PluginFolders : public ::testing::Test {
  protected:
    void TearDown() override {
        ::unsetenv("KIV_PLUGINS_DIR");
        if (home_) ::setenv("HOME", home_->c_str(), 1);
    }
    std::optional<std::string> home_ = [] {
        const char* home = std::getenv("HOME");
        return home ? std::optional<std::string>(home) : std::nullopt;
    }();
};

TEST_F(PluginFolders, EnvironmentThenProjectThenHome) {
    ::setenv("HOME", "/home/ana", 1);
    ::setenv("KIV_PLUGINS_DIR", "/opt/plugins", 1);
    EXPECT_EQ(plugins_dir(std::filesystem::path("/p")), "/opt/plugins");
    EXPECT_EQ(default_plugins_dir(), "/opt/plugins");

    // An empty value and one that isn't UTF-8 both count as unset, so the choice moves on to the
    // project, or to HOME without one.
    for (const char* ignored : {"", "\xff\xfe"}) {
        ::setenv("KIV_PLUGINS_DIR", ignored, 1);
        EXPECT_EQ(plugins_dir(std::filesystem::path("/p")), "/p/kiv_deps/plugins");
        EXPECT_EQ(plugins_dir(std::nullopt), "/home/ana/.kiv/plugins");
    }
}

TEST_F(PluginFolders, PackageFolderKeepsTheVersionAsWritten) {
    semver::Version version{1, 2, 0, "rc.1", "b7"};
    EXPECT_EQ(package_dir("/plugins", "pg", version), "/plugins/pg/1.2.0-rc.1+b7");
}

TEST_F(PluginFolders, SameFolderComparesComponents) {
    EXPECT_TRUE(same_folder("/home/ana/.kiv/plugins", "/home/ana//.kiv/plugins/"));
    EXPECT_TRUE(same_folder("/home/ana/./.kiv/plugins", "/home/ana/.kiv/plugins"));
    // `..` isn't folded away: if `other` is a symlink, its parent may be elsewhere.
    EXPECT_FALSE(same_folder("/home/ana/.kiv/plugins", "/home/ana/.kiv/other/../plugins"));
    EXPECT_FALSE(same_folder("/home/ana/.kiv/plugins", "home/ana/.kiv/plugins"));
}

}  // namespace
}  // namespace kiv
