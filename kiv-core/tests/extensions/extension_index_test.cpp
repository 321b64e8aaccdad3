// The extension records of the registry index: what is kept, dropped and skipped, and the faults
// that refuse the whole document.
#include <gtest/gtest.h>

#include "kiv-core/src/extensions/extension_index.h"
#include "kiv-core/tests/temp_folder.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {
namespace {

// A document whose one record has the given members after its name.
std::string with_record(const std::string& members) {
    // The members are spliced in after a comma, so they must not be empty or start with one. The
    // columns expected in the tests below count this prefix of 49 characters.
    return R"({"schema": 2, "extensions": [{"name": "kiv-mcp", )" + members + "}]}";
}
// The empty versions list must stay last: the fault cases cut off the final three characters, a
// space and two brackets, to put another list in its place.
const std::string plain_members =
    R"("kind": "extension", "license": "MIT", "proprietary_license": false, "versions": [])";

TEST(ExtensionIndex, KeepsExtensionRecordsInOrderAndSkipsEverythingElse) {
    // Unknown members are skipped at every level shown here, whatever their type: the broken
    // plugin, the object as homepage, the number as notes and the size. The theme is dropped for
    // its kind, while two extensions of the same name are both kept, in document order.
    auto extensions =
        parse_extension_index(R"({"plugins": [{"broken": true}], "schema": 2, "other": {"x": [1]},
      "extensions": [
        {"name": "kiv-mcp", "kind": "extension", "license": "Proprietary", "proprietary_license": true,
         "command": null, "homepage": {"any": ["value"]}, "versions": [
           {"version": "1.4.0-rc.1+b7", "notes": 3, "artifacts": {
              "linux-x86_64": {"url": "https://a/1", "sha256": "ab", "minisig": null, "size": 1},
              "windows-x86_64": {"url": "https://a/w", "sha256": "cd"},
              "linux-x86_64": {"url": "https://a/2", "sha256": "ef", "minisig": "sig"}}},
           {"version": "1.0.0", "artifacts": {}}]},
        {"name": "theme", "kind": "theme", "license": "MIT", "proprietary_license": false, "versions": []},
        {"name": "kiv-mcp", "kind": "extension", "license": "MIT", "proprietary_license": false,
         "command": "serve", "versions": []}]})");
    ASSERT_TRUE(extensions) << extensions.error().message;
    ASSERT_EQ(extensions->size(), 2u);
    const Extension& first = (*extensions)[0];
    EXPECT_EQ(first.license, "Proprietary");
    EXPECT_TRUE(first.proprietary_license);
    // A null command reads the same as none at all, and so does the null minisig of an artifact.
    EXPECT_EQ(first.command, std::nullopt);
    ASSERT_EQ(first.versions.size(), 2u);
    // The pre-release and build parts survive the round trip through the parsed version.
    EXPECT_EQ(semver::version_text(first.versions[0].version), "1.4.0-rc.1+b7");
    // A platform written twice keeps its last artifact.
    EXPECT_EQ(first.versions[0].artifacts.at("linux-x86_64"),
              (ExtensionArtifact{"https://a/2", "ef", "sig"}));
    EXPECT_EQ(first.versions[0].artifacts.at("windows-x86_64").minisig, std::nullopt);
    EXPECT_TRUE(first.versions[1].artifacts.empty());
    EXPECT_EQ((*extensions)[1].command, "serve");

    // A document without the list is an empty registry and no fault; only the schema number is
    // required.
    for (const char* empty : {R"({"schema": 2})", R"({"schema": 2, "extensions": []})"}) {
        auto none = parse_extension_index(empty);
        ASSERT_TRUE(none) << none.error().message;
        EXPECT_TRUE(none->empty());
    }
}

TEST(ExtensionIndex, AnyFaultRefusesTheWholeDocument) {
    struct Case {
        std::string document;
        std::string message;
    };
    // A schema number other than 2 has a message of its own, while a schema of the wrong type
    // counts as an invalid document. The column tells how far reading had come: 14 is the closing
    // quote of "2". An absent field is known only when its object closes, so its column is that of
    // the closing brace, as 103 is for proprietary_license.
    const Case cases[] = {
        {R"({"schema": 1, "extensions": []})", "unsupported extension registry schema"},
        {R"({"schema": 3})", "unsupported extension registry schema"},
        {R"({"schema": "2"})",
         "invalid extension registry: invalid type: string \"2\", expected u32 at line 1 column 14"},
        {R"({"schema": 2.0})",
         "invalid extension registry: invalid type: floating point `2`, expected u32 at line 1 column 14"},
        {R"({"extensions": [{"name": "a", "kind": "extension", "license": "MIT", "proprietary_license": false, "versions": []}]})",
         "invalid extension registry: missing field `schema` at line 1 column 116"},
        {with_record(
             R"("kind": "extension", "license": "MIT", "license": "GPL", "proprietary_license": false, "versions": [])"),
         "invalid extension registry: duplicate field `license` at line 1 column 98"},
        {with_record(R"("kind": "extension", "license": "MIT", "versions": [])"),
         "invalid extension registry: missing field `proprietary_license` at line 1 column 103"},
        // A record that its kind would drop is read all the same.
        {with_record(R"("kind": "theme", "license": "MIT", "proprietary_license": "no", "versions": [])"),
         "invalid extension registry: invalid type: string \"no\", expected a boolean at line 1 column 111"},
        {with_record(plain_members.substr(0, plain_members.size() - 3) +
                     R"([{"version": "1.4", "artifacts": {}}])"),
         "invalid extension registry: `1.4` isn't a semantic version: the patch number is missing at line 1 "
         "column 147"},
        {with_record(plain_members.substr(0, plain_members.size() - 3) + R"([{"version": "1.0.0"}])"),
         "invalid extension registry: missing field `artifacts` at line 1 column 150"},
        {with_record(plain_members.substr(0, plain_members.size() - 3) +
                     R"([{"version": "1.0.0", "artifacts": {"linux-x86_64": {"url": "u"}}}])"),
         "invalid extension registry: missing field `sha256` at line 1 column 193"},
        {with_record(plain_members) + " trailing", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto read = parse_extension_index(c.document);
        ASSERT_FALSE(read) << c.document;
        // An empty message marks a text that isn't valid JSON; there only the prefix is pinned and
        // the rest of the wording is left free.
        if (c.message.empty())
            EXPECT_TRUE(read.error().message.starts_with("invalid extension registry: "))
                << read.error().message;
        else
            EXPECT_EQ(read.error().message, c.message) << c.document;
    }
}

TEST(ExtensionIndex, ProvidedCommandIsTheRecordsOrTheNameWithoutItsPrefix) {
    // The prefix is removed only at the start and only in lower case, so mcp-kiv-x and KIV-mcp
    // stay whole. A name that is nothing but the prefix leaves an empty command, and a command in
    // the record wins over the name.
    EXPECT_EQ(provided_command("kiv-mcp", std::nullopt), "mcp");
    EXPECT_EQ(provided_command("kiv-mcp", std::string("serve")), "serve");
    EXPECT_EQ(provided_command("mcp-kiv-x", std::nullopt), "mcp-kiv-x");
    EXPECT_EQ(provided_command("KIV-mcp", std::nullopt), "KIV-mcp");
    EXPECT_EQ(provided_command("kiv-", std::nullopt), "");
}

TEST(ExtensionIndex, LoadsFromTheRegistryLocationAndPassesItsFailureOn) {
    NetworkEnvironment environment;
    TempFolder folder;
    write_file(folder / "packages.json", with_record(plain_members));
    // The location may be a plain path, which lets the loader be tested without a server.
    environment.set("KIV_REGISTRY_URL", (folder / "packages.json").string());
    auto loaded = load_extension_registry();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->at(0).name, "kiv-mcp");

    environment.set("KIV_REGISTRY_URL", (folder / "none.json").string());
    // The message is compared in full, so the loader must hand on the path and the system's text
    // without wrapping them in its own "invalid extension registry" prefix, which is kept for
    // documents that were read but are wrong.
    EXPECT_EQ(load_extension_registry().error().message,
              "can't read " + (folder / "none.json").string() + ": No such file or directory");
}

}  // namespace
}  // namespace kiv::testing
