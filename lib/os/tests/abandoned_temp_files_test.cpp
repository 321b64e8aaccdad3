/*
 * Checks that the names of temporary files are read back strictly, and that the clean-up removes
 * just the files whose process is gone. Names made by the library carry this test's own process
 * id; for a dead process, a child is forked and reaped.
 */
#include "lib/os/abandoned_temp_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lib/os/atomic_write.h"
#include "lib/os/tests/temp_folder.h"

namespace os {
namespace {

namespace fs = std::filesystem;

// The child is waited for, so its id no longer names even a zombie. It leaves by _exit, which
// skips the exit handlers inherited from the test program.
std::string dead_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return std::to_string(pid);
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(TempNameParts, ReadsTheFileNameAndTheProcess) {
    // The file name holds dots and a number of its own, so a parser that took 2026 for the process
    // would show.
    const std::string ours = unique_temp_name("sales.2026.csv", "kiv-part");
    auto parts = parse_unique_temp_name(ours, "kiv-part");
    ASSERT_TRUE(parts) << ours;
    EXPECT_EQ(parts->file_name, "sales.2026.csv");
    EXPECT_EQ(parts->pid, static_cast<std::uint64_t>(::getpid()));
    EXPECT_FALSE(parse_unique_temp_name(ours, "tmp"));
    // Each breaks the form in one place: process and code absent, text after the suffix, no
    // leading dot, a code of three letters or in capitals, a process that is empty or not all
    // digits, an empty file name, no dot before the suffix.
    for (const char* other :
         {".sales.csv.kiv-part", ".sales.csv.12.abcd.kiv-part.old", "sales.csv.12.abcd.kiv-part",
          ".sales.csv.12.abc.kiv-part", ".sales.csv.12.ABCD.kiv-part", ".sales.csv.x12.abcd.kiv-part",
          ".sales.csv..abcd.kiv-part", "..12.abcd.kiv-part", ".sales.csv.+12.abcd.kiv-part",
          ".sales.csv.12.abcdkiv-part"})
        EXPECT_FALSE(parse_unique_temp_name(other, "kiv-part")) << other;
}

TEST(ProcessTempName, ReadsTheProcessBetweenPrefixAndSuffix) {
    const std::string ours = process_temp_name(".kiv-update-", ".tmp");
    EXPECT_EQ(parse_process_temp_name(ours, ".kiv-update-", ".tmp"), static_cast<std::uint64_t>(::getpid()));
    EXPECT_EQ(parse_process_temp_name(".download-4242", ".download-", ""), 4242u);
    // The last one, twenty nines, is more than 64 bits hold and must be refused, not wrapped
    // around.
    for (const char* other : {".download-", ".download-42a", ".download-+42", ".download--42", "download-42",
                              ".download-42.tmp", ".download-99999999999999999999"})
        EXPECT_FALSE(parse_process_temp_name(other, ".download-", "")) << other;
    EXPECT_FALSE(parse_process_temp_name(".kiv-update-42.tmp.old", ".kiv-update-", ".tmp"));
}

// Only regular files of the form, left by a process that is gone, are removed.
TEST(AbandonedTempFiles, RemovesThoseOfProcessesThatAreGone) {
    testing::TempFolder folder;
    const std::string gone = dead_pid();
    const std::string abandoned = ".sales.csv." + gone + ".abcd.kiv-part";
    const std::string running = ".sales.csv." + std::to_string(::getpid()) + ".abcd.kiv-part";
    const std::string other_suffix = ".sales.csv." + gone + ".abcd.tmp";
    const std::string not_ours = ".sales.csv." + gone + ".kiv-part";
    // This name and the next two have the right form and a dead process; what spares them is being
    // a symbolic link, a fifo and a folder.
    const std::string linked = ".a.csv." + gone + ".abcd.kiv-part";
    const std::string fifo = ".b.csv." + gone + ".abcd.kiv-part";
    const std::string folder_named = ".c.csv." + gone + ".abcd.kiv-part";
    for (const std::string& name : {abandoned, running, other_suffix, not_ours})
        std::ofstream(folder / name) << "part";
    std::ofstream(folder / "victim") << "precious";
    fs::create_symlink(folder / "victim", folder / linked);
    ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0666), 0);
    fs::create_directory(folder / folder_named);

    remove_abandoned_temp_files(folder.path(), "kiv-part");
    // Just the abandoned file is gone; victim shows that the link's target wasn't removed either.
    EXPECT_EQ(entries(folder.path()),
              (std::set<std::string>{running, other_suffix, not_ours, "victim", linked, fifo, folder_named}));
    // A folder that doesn't exist is passed over without an exception.
    remove_abandoned_temp_files(folder / "missing", "kiv-part");
}

}  // namespace
}  // namespace os
