/*
 * Reads the documents of a sample project from disk, each with its own reader, and compares the
 * joined descriptions with one golden text. A change in a reader, in a sample document or in the
 * wording of a description shows up as a difference here. The order of the calls is part of the
 * expected text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "kiv-core/src/config/dependencies_file.h"
#include "kiv-core/src/config/describe.h"
#include "kiv-core/src/config/lookup_config.h"
#include "kiv-core/src/config/output.h"
#include "kiv-core/src/config/profiles_file.h"
#include "kiv-core/src/config/project_file.h"
#include "kiv-core/src/config/report_file.h"
#include "kiv-core/src/config/sets.h"
#include "kiv-core/src/config/sources_file.h"
#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/schedules/schedule_records.h"

namespace kiv {
namespace {

// Built from the source folder set at compile time, so the test does not depend on the directory
// it is started from.
const std::filesystem::path sample = std::filesystem::path(KIV_SOURCE_DIR) / "tests/fixtures/sample-project";

// The label is the file's name, and may say which part of the file is read.
std::string described(const std::string& label, const std::function<std::string(const Raw&)>& read) {
    // Cuts the label at its first space: `reports/sales/report.yml (output)` reads
    // `reports/sales/report.yml`. Without a space, find returns npos and the whole label is the
    // name, so file names here must not contain spaces.
    const std::string name = label.substr(0, label.find(' '));
    Diagnostics diagnostics;
    const auto document = read_yaml_file(sample / name, name, diagnostics);
    // ASSERT_TRUE would not compile in a function that returns a value. The check therefore
    // records the failure and goes on, and the line below puts `unreadable` in the text without
    // touching the missing document.
    EXPECT_TRUE(document) << name;
    return label + ": " + (document ? read(document->node) : "unreadable") + "\n";
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    // If the file cannot be opened, nothing is copied and the result is an empty string, so a
    // missing golden file appears as a failed comparison.
    text << in.rdbuf();
    return text.str();
}

// Each document of the sample project through its reader, against one golden description.
TEST(ConfigSampleProject, ReadsEveryDocumentKind) {
    std::string text;
    text +=
        described("kiv_project.yml", [](const Raw& root) { return describe(project_file_from_node(root)); });
    text +=
        described("profiles.yml", [](const Raw& root) { return describe(profiles_file_from_node(root)); });
    text += described("dependencies.yml",
                      [](const Raw& root) { return describe(dependencies_file_from_node(root, root.line)); });
    text += described("timings.yml", [](const Raw& root) { return describe(timing_from_node(root)); });
    text += described("schedules.yml", [](const Raw& root) { return describe(schedule_from_node(root)); });
    text += described("reports/sales/report.yml",
                      [](const Raw& root) { return describe(report_from_node(root)); });
    text += described("reports/sales/report.yml (output)", [](const Raw& root) {
        // Takes the last entry of the report, so `output` must remain the final key in the
        // sample's `report.yml`; a key added after it would be read as the output.
        const RawEntry& output = root.entries.back();
        return describe(output_from_node(output.value, output.key.line));
    });
    text += described("sets.yml", [](const Raw& root) { return describe(sets_file_from_node(root)); });
    text += described("lookups/regions.yml",
                      [](const Raw& root) { return describe(lookup_config_from_node(root)); });
    text += described("sources.yml", [](const Raw& root) { return describe(sources_file_from_node(root)); });
    EXPECT_EQ(text, file_text(sample / "golden.txt"));
}

}  // namespace
}  // namespace kiv
