/*
 * Checks the path from YAML text to nodes to JSON, first on strings in memory and then on files.
 * The string tests go through json_of, which folds success and failure into one comparable text.
 * The file tests write raw bytes to a temporary folder, read them back, and look at both the
 * returned document and the diagnostics list, since a failed read returns nothing and leaves its
 * reason in that list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/node.h"
#include "kiv-core/src/config/yaml_file.h"

namespace kiv {
namespace {

// Failures become `error <line>: <message>`, with `-` when the error has no line, so a table row
// can expect either JSON or an error as plain text.
std::string json_of(std::string_view text) {
    auto node = parse_yaml_node(text);
    if (!node) {
        return "error " + (node.error().line ? std::to_string(*node.error().line) : "-") + ": " +
               node.error().message;
    }
    return node_to_json(*node).dump();
}

TEST(NodeYaml, ReadsTextsIntoJson) {
    // Top-level keys starting with `x-` are dropped once their anchors have been used: `x-base`
    // vanishes, yet its `retries` is merged into `job`. The nested `x-inner` and the upper-case
    // `X-upper` stay. Only true and false spellings become booleans, so `yes`, `no` and `on`
    // remain strings, as does `0755` with its leading zero.
    const std::pair<std::string, const char*> cases[] = {
        {"", "null"},
        {" \t\r\n\n", "null"},
        {"# only comments\n# here\n", "null"},
        {"x-base: &b {retries: 3}\njob:\n  <<: *b\n  name: a\n  x-inner: 1\nX-upper: 2\n",
         R"({"job":{"retries":3,"name":"a","x-inner":1},"X-upper":2})"},
        {"[yes, TRUE, no, on]", R"(["yes",true,"no","on"])"},
        {"[5, -5, 0755, 07:00, 2027-01-01]", R"([5,-5,"0755","07:00","2027-01-01"])"},
        {"[.inf, -.inf, .nan, 1.5]", R"(["inf","-inf","NaN",1.5])"},
        {"{b: 1, a: 2}", R"({"b":1,"a":2})"},
        {"a: 1\n<<: 5\n", "error 2: invalid YAML merge key (`<<`): `<<` must be a map or a list of maps"},
        {"a: 1\nb: 2\na: 3\n", "error 3: duplicate key `a`"},
        {"a: 1\n---\nb: 2\n", "error 2: found a second document; a file holds exactly one document"},
        {std::string(65, '['), "error 1: lists and maps are nested more than 64 levels deep"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_of(text), expected) << text;
}

TEST(NodeYaml, EmptyTextGivesANullRootWithoutPosition) {
    auto node = parse_yaml_node("  \n");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->kind, RawKind::null);
    EXPECT_EQ(node->line, 0u);
    EXPECT_EQ(node->column, 0u);
}

// The parser's own errors come with context words and a position: the message keeps the words
// alone and the line is kept apart; an encoding error has no position.
TEST(NodeYaml, ReaderErrorsKeepMessageAndLineApart) {
    const std::pair<const char*, const char*> cases[] = {
        {"a: [1,\n", "error 2: did not find expected node content while parsing a flow node"},
        {"a: 1\n b: 2\n", "error 2: mapping values are not allowed in this context"},
        {"a: \xFF\n", "error -: invalid leading UTF-8 octet"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_of(text), expected) << text;
}

Raw scalar(std::uint64_t value) {
    Raw node;
    node.kind = RawKind::unsigned_integer;
    node.unsigned_integer = value;
    return node;
}

// The parser refuses a duplicate key, so the map has to be built by hand to reach node_to_json
// with one.
TEST(NodeYaml, RepeatedKeyKeepsFirstPositionAndLastValue) {
    // The size must be at least 2, or `k1` would not be a repeat. For size 3 the entries are k0,
    // k1, k2, k1, which give three keys: `k1` stays second and takes the value 99.
    for (int size : {3, 40}) {
        Raw map;
        map.kind = RawKind::map;
        for (int i = 0; i < size; ++i) map.entries.push_back({{"k" + std::to_string(i), 0}, scalar(i)});
        map.entries.push_back({{"k1", 0}, scalar(99)});
        const auto json = node_to_json(map);
        ASSERT_EQ(json.size(), static_cast<std::size_t>(size));
        EXPECT_EQ(json.begin().key(), "k0");
        EXPECT_EQ(std::next(json.begin()).key(), "k1");
        EXPECT_EQ(json["k1"], 99);
    }
}

// GoogleTest builds a new fixture object for each test, so the folder is created before and
// removed after each one. The process id in its name keeps test processes running at the same time
// out of each other's files.
class ReadYamlFile : public ::testing::Test {
  protected:
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kiv-node-yaml-" + std::to_string(::getpid()));

    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path write(const std::string& name, std::string_view bytes) {
        const auto path = folder / name;
        // Binary mode keeps the bytes exactly as given. The temporary stream is closed at the end
        // of this statement, so the content is on disk before the caller gets the path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        return path;
    }
};

TEST_F(ReadYamlFile, ReadsADocument) {
    Diagnostics list;
    // The literal is split after the byte order mark because `a` is a hex digit and would
    // otherwise be taken into the `\xBF` escape. The mark does not become part of the first key.
    const auto document = read_yaml_file(write("a.yml",
                                               "\xEF\xBB\xBF"
                                               "a: [1, x]\n"),
                                         "a.yml", list);
    ASSERT_TRUE(document);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(document->file, "a.yml");
    EXPECT_EQ(document->json.dump(), R"({"a":[1,"x"]})");
    EXPECT_EQ(document->node.entries.at(0).key.line, 1u);
}

TEST_F(ReadYamlFile, FilesThatAreNotUtf8TextAreIoErrors) {
    // The UTF-16 texts contain zero bytes, so their lengths, 10 and 8, are passed explicitly;
    // without them the string would end at the first zero. The split before `1` keeps `\0` from
    // being read as the octal escape `\01`.
    const std::pair<const char*, std::string> cases[] = {
        {"utf16.yml", std::string("\xFF\xFE"
                                  "a\0:\0 \0"
                                  "1\0",
                                  10)},
        {"utf16be.yml", std::string("\0a\0:\0 \0"
                                    "1",
                                    8)},
        {"latin1.yml", "name: caf\xE9\n"},
    };
    for (const auto& [name, bytes] : cases) {
        Diagnostics list;
        EXPECT_FALSE(read_yaml_file(write(name, bytes), name, list));
        ASSERT_EQ(list.size(), 1u) << name;
        EXPECT_EQ(diagnostic_text(list.entries()[0]),
                  std::string("error[io-error]: ") + name +
                      ": cannot read file: stream did not contain valid UTF-8");
    }
}

// Three failed reads leave two entries, because the repeated finding for `missing.yml` is recorded
// once. An unreadable path has no line to report.
TEST_F(ReadYamlFile, UnreadablePathsAreIoErrorsRecordedOnce) {
    Diagnostics list;
    EXPECT_FALSE(read_yaml_file(folder / "missing.yml", "missing.yml", list));
    EXPECT_FALSE(read_yaml_file(folder / "missing.yml", "missing.yml", list));
    EXPECT_FALSE(read_yaml_file(folder, "folder", list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entries()[0].code, DiagnosticCode::io_error);
    EXPECT_FALSE(list.entries()[0].line);
    EXPECT_TRUE(list.entries()[0].message.starts_with("cannot read file: "));
    EXPECT_EQ(*list.entries()[1].file, "folder");
    EXPECT_EQ(list.entries()[1].message, "cannot read file: Is a directory");
}

// The finding names the file by the second argument, not by the path on disk: `bad.yml` is read,
// `reports/bad.yml` is reported.
TEST_F(ReadYamlFile, InvalidYamlIsASyntaxFinding) {
    Diagnostics list;
    EXPECT_FALSE(read_yaml_file(write("bad.yml", "a: 1\na: 2\n"), "reports/bad.yml", list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(diagnostic_text(list.entries()[0]),
              "error[yaml-syntax]: reports/bad.yml:2: invalid YAML: duplicate key `a`");
}

}  // namespace
}  // namespace kiv
