#include "kiv-core/src/packages/extensions.h"

#include <gtest/gtest.h>

#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

TEST(DeclaredExtensions, NameRule) {
    for (const char* valid : {"sheets", "my-ext_2", "Excel", "2fast"})
        EXPECT_TRUE(is_valid_extension_name(valid)) << valid;
    for (const char* invalid : {"", "a.b", "a b", "caf\xc3\xa9"})
        EXPECT_FALSE(is_valid_extension_name(invalid)) << invalid;
}

TEST(DeclaredExtensions, ReadsBothFilesAndStopsAtTheFirstProblem) {
    struct Case {
        std::string dependencies;
        std::string packages;
        std::string result;  // the names joined, or the error
    };
    const std::string path = "{dir}/dependencies.yml";
    for (const Case& c : {
             Case{"extensions:\n  - {name: a, version: 1.2.3, channel: beta, a_key: 1}\n",
                  "\xEF\xBB\xBF"
                  "extensions:\n  - {name: b, version: 1.0.0-rc.1+b7}\n",
                  "a b"},
             Case{"", "", ""},
             Case{"~\n", "packages: x\n", ""},
             Case{"extensions:\n  - {name: a}\n", "",
                  "invalid " + path + ": missing field `version` at line 2"},
             Case{"- a\n", "", "invalid " + path + ": expected a map, found a list at line 1"},
             Case{"extensions: [\n", "", "invalid " + path + ": "},
             Case{"extensions:\n  - {name: a.b, version: x}\n", "",
                  "extension names must be valid and unique"},
             Case{"extensions:\n  - {name: a, version: 1.0.0}\n",
                  "extensions:\n  - {name: a, version: 1.0.0}\n", "extension names must be valid and unique"},
             Case{"extensions:\n  - {name: a, version: '1.2'}\n", "",
                  "extension `a` needs an exact version: "},
             Case{"extensions:\n  - {name: a, version: '>=1.0.0'}\n", "",
                  "extension `a` needs an exact version: "},
             Case{"extensions:\n  - {name: a, version: v1.0.0}\n", "",
                  "extension `a` needs an exact version: "},
             Case{"extensions:\n  - {name: a, version: ''}\n", "", "extension `a` needs an exact version: "},
         }) {
        TempFolder project;
        if (!c.dependencies.empty()) write_file(project / "dependencies.yml", c.dependencies);
        if (!c.packages.empty()) write_file(project / "packages.yml", c.packages);
        auto read = read_declared_extensions(project.path());
        std::string expected = c.result;
        if (auto at = expected.find("{dir}"); at != std::string::npos)
            expected.replace(at, 5, project.path().string());
        if (read) {
            std::string names;
            for (const ExtensionEntry& e : *read) names += (names.empty() ? "" : " ") + e.name;
            EXPECT_EQ(names, expected) << c.dependencies;
        } else {
            EXPECT_EQ(read.error().message.rfind(expected, 0), 0u) << read.error().message;
        }
    }
}

TEST(DeclaredExtensions, AFolderNamedLikeTheFileIsAReadFailure) {
    TempFolder project;
    fs::create_directories(project / "dependencies.yml");
    auto read = read_declared_extensions(project.path());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "Is a directory");
}

}  // namespace
}  // namespace kiv
