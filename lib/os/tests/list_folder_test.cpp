/*
 * Tests list_folder on a small mixed folder, on one with 3000 files, and on paths that can't be
 * listed. The results go through listed, which turns entries into sorted names that can be
 * compared.
 */
#include "lib/os/list_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace os {
namespace {

namespace fs = std::filesystem;

// Folders get a trailing slash, so one comparison covers both name and kind. Sorting is needed
// because the system gives entries in no fixed order.
std::vector<std::string> listed(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) {
        EXPECT_FALSE(entry.error) << entry.name;
        names.push_back(entry.name + (entry.is_folder ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ListFolder, GivesEveryEntryWithWhetherItIsAFolderAndTheSystemsError) {
    const fs::path folder = fs::temp_directory_path() / ("kiv-list-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "file.yml") << "x";
    // The link leads to a folder, yet it is expected as "link" without a slash: links are not
    // followed.
    fs::create_directory_symlink("sub", folder / "link");
    auto small = list_folder(folder);
    ASSERT_TRUE(small) << small.error().message;
    EXPECT_EQ(listed(*small), (std::vector<std::string>{"file.yml", "link", "sub/"}));

    // More entries than one read of the folder returns.
    std::vector<std::string> many;
    // Counting from 10000 to 12999 keeps every number at five digits, so the order of creation is
    // also the sorted order.
    for (int i = 0; i < 3000; ++i) {
        many.push_back("entry-with-a-longish-name-" + std::to_string(10000 + i));
        std::ofstream(folder / "sub" / many.back());
    }
    auto big = list_folder(folder / "sub");
    ASSERT_TRUE(big) << big.error().message;
    EXPECT_EQ(listed(*big), many);

    EXPECT_EQ(list_folder(folder / "missing").error().message, "No such file or directory");
    EXPECT_EQ(list_folder(folder / "file.yml").error().message, "Not a directory");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace os
