#include "kiv-core/src/target/early_project_reads.h"

#include <gtest/gtest.h>

#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using testing::TempFolder;
using testing::write_file;

TEST(EarlyProjectReads, TargetPathIsTheFirstStringEntry) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"target_path: out\nname: p\n", "out"},
        {"target_path: out\ntarget_path: other\n", std::nullopt},  // a key given twice is a YAML error
        {"target_path: '  spaced '\n", "  spaced "},
        {"target_path: 5\n", std::nullopt},
        {"target_path: [a]\n", std::nullopt},
        {"name: p\n", std::nullopt},
        {"[target_path]\n", std::nullopt},
        {"target_path: out\nbroken: [\n", std::nullopt},
        {"target_path: \"\\xff\"\n", "\xc3\xbf"},
        {"target_path: \xff\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        TempFolder project;
        write_file(project / "kiv_project.yml", text);
        EXPECT_EQ(read_project_target_path(project.path()), expected) << text;
    }
    TempFolder empty;
    EXPECT_EQ(read_project_target_path(empty.path()), std::nullopt);
}

TEST(EarlyProjectReads, MaskSecretsIsOnlyABoolean) {
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"mask_secrets: false\n", false},
        {"mask_secrets: true\n", true},
        {"mask_secrets: 'false'\n", std::nullopt},
        {"mask_secrets: 0\n", std::nullopt},
        {"mask_secrets: ~\n", std::nullopt},
        {"name: p\n", std::nullopt},
        {"mask_secrets: false\nbroken: [\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        TempFolder project;
        write_file(project / "kiv_project.yml", text);
        EXPECT_EQ(read_project_mask_secrets(project.path()), expected) << text;
    }
}

TEST(EarlyProjectReads, FlagIsAWholeNumber) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"flags: {keep_runs: 3}", 3},
        {"flags: {keep_runs: 0}", 0},
        {"flags: {keep_runs: ' +5 '}", 5},
        {"flags: {keep_runs: '5'}", 5},
        {"flags: {keep_runs: '-5'}", std::nullopt},
        {"flags: {keep_runs: '+'}", std::nullopt},
        {"flags: {keep_runs: ''}", std::nullopt},
        {"flags: {keep_runs: '5x'}", std::nullopt},
        {"flags: {keep_runs: '99999999999999999999'}", std::nullopt},
        {"flags: {keep_runs: 99999999999999999999}", std::nullopt},
        {"flags: {keep_runs: -5}", std::nullopt},
        {"flags: {keep_runs: 5.0}", std::nullopt},
        {"flags: {keep_runs: true}", std::nullopt},
        {"flags: {keep_runs: [5]}", std::nullopt},
        {"flags: {keep_runs: }", std::nullopt},
        {"flags: {other: 5}", std::nullopt},
        {"flags: [keep_runs]", std::nullopt},
        {"flags: {keep_runs: 2, keep_runs: 7}", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        TempFolder project;
        write_file(project / "kiv_project.yml", text);
        EXPECT_EQ(read_project_flag(project.path(), "keep_runs"), expected) << text;
    }
}

}  // namespace
}  // namespace kiv
