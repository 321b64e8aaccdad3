// The tar.gz reader on archives from the test writer: entry types, content, and damaged input
// failing with the reader's own description.

#include "lib/tar/gzip_tar_reader.h"

#include <gtest/gtest.h>

#include "lib/tar/tests/tar_writer.h"

namespace tar {
namespace {

using tar_test::EntryType;
using tar_test::write_tar_gz;

// "path:type=content" for each entry, reading the content of regular files only; a long content
// is shown by its size.
std::vector<std::string> listing(std::string_view bytes) {
    std::vector<std::string> seen;
    auto reader = GzipTarReader::open(bytes);
    if (!reader) return {"error: " + reader.error().message};
    for (;;) {
        auto entry = reader->next();
        if (!entry) return seen.push_back("error: " + entry.error().message), seen;
        if (!*entry) return seen;
        std::string line = (*entry)->path + (((*entry)->regular_file) ? ":file" : ":other");
        if ((*entry)->regular_file) {
            auto content = reader->read_content();
            if (!content)
                line += "=error: " + content.error().message;
            else
                line += "=" + (content->size() > 100 ? std::to_string(content->size()) + " bytes" : *content);
        }
        seen.push_back(line);
    }
}

TEST(GzipTarReader, ReadsEntriesInOrderAndTellsFilesFromTheRest) {
    const std::string bytes = write_tar_gz({{"bin", "", EntryType::folder},
                                            {"bin/tool", "#!/bin/sh\n"},
                                            {"link", "bin/tool", EntryType::symlink},
                                            {"hard", "bin/tool", EntryType::hardlink},
                                            {"big", std::string(100000, 'x')},
                                            {"empty", ""}});
    EXPECT_EQ(listing(bytes),
              (std::vector<std::string>{"bin/:other", "bin/tool:file=#!/bin/sh\n", "link:other", "hard:other",
                                        "big:file=100000 bytes", "empty:file="}));
}

TEST(GzipTarReader, SkipsContentThatIsNotRead) {
    const std::string bytes = write_tar_gz({{"a", "first"}, {"b", "second"}});
    auto reader = GzipTarReader::open(bytes);
    ASSERT_TRUE(reader);
    ASSERT_EQ((*reader->next())->path, "a");
    auto second = reader->next();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->path, "b");
    EXPECT_EQ(*reader->read_content(), "second");
    EXPECT_FALSE(*reader->next());
}

TEST(GzipTarReader, DamagedInputFailsWithTheReadersDescription) {
    const std::string bytes = write_tar_gz({{"a", std::string(5000, 'a')}});
    for (const std::string& damaged :
         {std::string("not an archive at all"), bytes.substr(0, bytes.size() / 2), std::string()}) {
        const std::vector<std::string> seen = listing(damaged);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.back().starts_with("error: ")) << seen.back();
        EXPECT_GT(seen.back().size(), std::string("error: ").size());
    }
}

TEST(GzipTarReader, LastComponentOfAPath) {
    EXPECT_EQ(last_component("bin/kiv-x"), "kiv-x");
    EXPECT_EQ(last_component("kiv-x"), "kiv-x");
    EXPECT_EQ(last_component("bin/"), "");
    EXPECT_EQ(last_component("a/b/c"), "c");
}

}  // namespace
}  // namespace tar
