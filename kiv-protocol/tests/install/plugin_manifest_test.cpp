/*
 * Pins the two accepted JSON shapes of a plugin manifest, the inputs the parser must refuse, and
 * the text the writer produces. An install record shares the same text, so the manifest parser has
 * to pass over its keys while the record parser needs both parts valid. The last test takes the
 * same values through a real folder, where the writer expects the folder to exist already.
 */
#include "kiv-protocol/src/install/plugin_manifest.h"

#include <fstream>

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;

const PluginManifest pg{"bin/kiv-plugin-pg", {{PluginKind::source, "pg"}, {PluginKind::destination, "pg"}}};

TEST(DiscoveryManifest, ReaderForms) {
    // Key order is free, and an unknown key is skipped together with its nested value.
    EXPECT_EQ(parse_plugin_manifest(R"( {"provides":["source/pg","destination/pg"],"x":{"y":[1]},)"
                                    R"("executable":"bin/kiv-plugin-pg"} )"),
              pg);
    // In the array form position replaces the keys: the executable first, then what it provides.
    EXPECT_EQ(parse_plugin_manifest(R"(["bin/kiv-plugin-pg",["source/pg","destination/pg"]])"), pg);
    EXPECT_EQ(parse_plugin_manifest(R"({"executable":"e","provides":[]})"), (PluginManifest{"e", {}}));
    // The path is kept as written; `./bin//e` passes the containment check without being shortened
    // to `bin/e`.
    EXPECT_EQ(parse_plugin_manifest(R"({"executable":"./bin//e","provides":[]})"),
              (PluginManifest{"./bin//e", {}}));
    // A repeated key only counts at the top: inside another value it's that value's business.
    EXPECT_EQ(parse_plugin_manifest(R"({"executable":"e","provides":[],"x":{"provides":1,"provides":2}})"),
              (PluginManifest{"e", {}}));

    // Each entry breaks a rule of its own, such as a missing or repeated key, a wrong type, an
    // unknown kind, a wrong array length or trailing text. The backslash and drive-letter paths
    // are refused on POSIX too, where they would be ordinary file names.
    for (const char* invalid : {
             R"({"executable":"e"})",
             R"({"provides":[]})",
             R"({"executable":"e","provides":[],"executable":"f"})",
             R"({"executable":1,"provides":[]})",
             R"({"executable":"e","provides":"source/pg"})",
             R"({"executable":"e","provides":["pg"]})",
             R"({"executable":"e","provides":["table/pg"]})",
             R"({"executable":"e","provides":[1]})",
             R"(["e"])",
             R"(["e",[],1])",
             R"({"executable":"e","provides":[]} x)",
             "{\"executable\":\"\xff\",\"provides\":[]}",
             "",
             "\"e\"",
             // The executable must stay inside its version folder.
             R"({"executable":"/bin/sh","provides":[]})",
             R"({"executable":"../kiv-plugin-pg","provides":[]})",
             R"({"executable":"bin/../../e","provides":[]})",
             R"({"executable":"bin\\e","provides":[]})",
             R"({"executable":"C:e","provides":[]})",
             R"({"executable":"","provides":[]})",
         }) {
        EXPECT_FALSE(parse_plugin_manifest(invalid)) << invalid;
    }
}

// The record of an installation stands beside the manifest and counts only whole: a manifest
// that isn't valid, a key missing or given twice, or a value that isn't a text leaves none.
TEST(DiscoveryManifest, TheInstallRecordBesideIt) {
    const InstallRecord record{std::string(64, 'a'), std::string(64, 'b')};
    const std::string text = plugin_manifest_text(pg, record);
    EXPECT_EQ(parse_plugin_manifest(text), pg);
    EXPECT_EQ(parse_install_record(text), record);
    // A manifest without a record is still valid, so the absence of one must read as nullopt.
    EXPECT_EQ(parse_install_record(plugin_manifest_text(pg)), std::nullopt);

    // Left without braces so that each case can append its own fields.
    const std::string manifest = R"("executable":"e","provides":[])";
    for (const char* fields : {
             R"(,"artifact_sha256":"a")",
             R"(,"executable_sha256":"b")",
             R"(,"artifact_sha256":"a","executable_sha256":1)",
             R"(,"artifact_sha256":"a","executable_sha256":"b","artifact_sha256":"c")",
         })
        EXPECT_EQ(parse_install_record("{" + manifest + fields + "}"), std::nullopt) << fields;
    // Both hashes are present here, but `provides` is missing, so the invalid manifest takes the
    // record down with it.
    EXPECT_EQ(parse_install_record(R"({"executable":"e","artifact_sha256":"a","executable_sha256":"b"})"),
              std::nullopt);
    EXPECT_EQ(parse_install_record("{" + manifest + R"(,"artifact_sha256":"a","executable_sha256":"b"})"),
              (InstallRecord{"a", "b"}));
}

TEST(DiscoveryManifest, WritesPrettyTextThatReadsBack) {
    EXPECT_EQ(plugin_manifest_text(pg),
              "{\n  \"executable\": \"bin/kiv-plugin-pg\",\n  \"provides\": [\n    \"source/pg\",\n"
              "    \"destination/pg\"\n  ]\n}");
    EXPECT_EQ(plugin_manifest_text({"e", {}}), "{\n  \"executable\": \"e\",\n  \"provides\": []\n}");

    fs::path folder = fs::temp_directory_path() / ("kiv-manifest-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The folder exists but holds no plugin.json yet, and reading reports that as a failure.
    EXPECT_FALSE(read_plugin_manifest(folder));
    ASSERT_TRUE(write_plugin_manifest(folder, {"e", {}}));
    EXPECT_EQ(read_plugin_manifest(folder), (PluginManifest{"e", {}}));
    // The second write replaces the first file; leftovers of the shorter text would break the
    // comparison below.
    ASSERT_TRUE(write_plugin_manifest(folder, pg));
    EXPECT_EQ(read_plugin_manifest(folder), pg);

    // Parent folders aren't created by the writer, and the error carries the full file path and
    // the system's reason.
    auto missing = write_plugin_manifest(folder / "no" / "such", pg);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "can't write " + (folder / "no" / "such" / "plugin.json").string() +
                                           ": No such file or directory");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kiv
