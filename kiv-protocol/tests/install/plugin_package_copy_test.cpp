/*
 * Copies a plugin package, its manifest and the executable that manifest names, between version
 * folders under a temporary root. The manifest decides what is copied, so it has to be readable in
 * the source first. The cases cover a destination that already holds files, a destination that is
 * the source, and the messages for a missing or blocked file.
 */
#include "kiv-protocol/src/install/plugin_package_copy.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "kiv-protocol/src/install/plugin_manifest.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing copy shows up as a mismatch.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DiscoveryCopy : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(root); }
    // Must stay declared before the two paths below, which are built from it in declaration order.
    fs::path root = fs::temp_directory_path() / ("kiv-package-copy-" + std::to_string(::getpid()));
    fs::path source = root / "cache" / "pg" / "1.2.0";
    fs::path destination = root / "project" / "pg" / "1.2.0";
};

TEST_F(DiscoveryCopy, ReplacesAnOlderCopy) {
    put(source / "bin" / "kiv-plugin-pg", "new");
    ASSERT_TRUE(write_plugin_manifest(source, {"bin/kiv-plugin-pg", {{PluginKind::source, "pg"}}}));
    // Both destination files exist beforehand, and "old" isn't a valid manifest, so equal
    // manifests afterwards prove the replacement.
    put(destination / "bin" / "kiv-plugin-pg", "old");
    put(destination / "plugin.json", "old");

    auto copied = copy_plugin_package(source, destination);
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_EQ(contents(destination / "bin" / "kiv-plugin-pg"), "new");
    EXPECT_EQ(read_plugin_manifest(destination), read_plugin_manifest(source));
}

TEST_F(DiscoveryCopy, OntoItselfKeepsThePackage) {
    // With one plugin folder for the user and the project, source and destination are the same.
    put(source / "kiv-plugin-pg", "exe");
    ASSERT_TRUE(write_plugin_manifest(source, {"kiv-plugin-pg", {{PluginKind::source, "pg"}}}));
    // Clearing the destination before reading the source would destroy the only copy here.
    auto copied = copy_plugin_package(source, source);
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_EQ(contents(source / "kiv-plugin-pg"), "exe");
    EXPECT_TRUE(read_plugin_manifest(source));
}

TEST_F(DiscoveryCopy, Failures) {
    fs::create_directories(source);
    EXPECT_EQ(copy_plugin_package(source, destination).error().message,
              source.string() + " has no plugin.json");

    // Now the manifest is valid but names an executable that isn't there, so the failure moves on
    // to that file.
    ASSERT_TRUE(write_plugin_manifest(source, {"kiv-plugin-pg", {}}));
    EXPECT_EQ(copy_plugin_package(source, destination).error().message,
              "can't copy " + (source / "kiv-plugin-pg").string() + " to " +
                  (destination / "kiv-plugin-pg").string() + ": No such file or directory");

    // A plain file in the parent's place makes creating the folder fail, before any linking or
    // copying.
    put(root / "blocker", "a file where a folder should be");
    EXPECT_EQ(link_or_copy_file(source / "plugin.json", root / "blocker" / "x").error().message,
              "can't create " + (root / "blocker").string() + ": Not a directory");
}

}  // namespace
}  // namespace kiv
