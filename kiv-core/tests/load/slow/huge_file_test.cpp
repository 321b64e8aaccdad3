#include <gtest/gtest.h>

#include <fstream>

#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

TEST(BadInput, AHugeYamlFileIsAClearFinding) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").folder("reports/r");
    {
        // 50 MB of distinct keys, written a megabyte at a time.
        std::ofstream huge(p.path("reports/r/huge.yml"), std::ios::binary);
        std::string chunk;
        int key = 0;
        for (int megabyte = 0; megabyte < 50; ++megabyte) {
            chunk.clear();
            while (chunk.size() < 1024 * 1024) chunk += "key" + std::to_string(key++) + ": value\n";
            huge << chunk;
        }
    }
    LoadResult result = p.load();
    ASSERT_TRUE(result.project);
    EXPECT_EQ(p.findings(result),
              "error[yaml-syntax]: reports/r/huge.yml:250000: invalid YAML: the document has more than "
              "250000 nodes");
}

// A file past the limit (sparse, so it takes no disk) is refused before it is read whole. Links to
// endless files such as /dev/zero lead out of the project and are refused as such.
TEST(BadInput, AFileOverTheSizeLimitIsRefused) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").file("reports/r/zero.yml", "");
    std::filesystem::resize_file(p.path("reports/r/zero.yml"), 300ull * 1024 * 1024);
    EXPECT_EQ(p.load_findings(),
              "error[io-error]: reports/r/zero.yml: cannot read file: the file is larger than 256 MiB");
}

}  // namespace
}  // namespace kiv::testing
