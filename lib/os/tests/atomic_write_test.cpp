/*
 * Checks that a file is written whole or not at all: its content, its permissions, the error codes
 * and the absence of leftover temporary files. Each test works in a folder of its own, and
 * comparing that folder's full listing with the expected names is what exposes a leftover. Writes
 * that fail part-way are provoked in a forked child under a file-size limit, so that the test
 * process keeps its own limits.
 */
#include "lib/os/atomic_write.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace os {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep runs that go on at the same time apart; a folder
        // left by an earlier process with the same id is removed first.
        folder_ =
            fs::temp_directory_path() / ("kiv-atomic-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A file that can't be opened reads as an empty string.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Whether the write, run in a child under a file-size limit that makes writing itself fail,
    // fails with "file too large".
    template <typename Write>
    static bool fails_as_too_large(Write write) {
        // The limit applies to a whole process, so it is set in a child and ends with it.
        pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG,
            // which is the error looked for.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // 4096 bytes against a limit of 16: the failure can come after some bytes were
            // written.
            auto written = write(std::string(4096, 'x'));
            ::_exit(!written && written.error().code == std::errc::file_too_large ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal hasn't exited, so a crash counts as false too.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    fs::path folder_;
};

TEST_F(AtomicWrite, CreatesAndReplacesLeavingOnlyTheTarget) {
    ASSERT_TRUE(write_atomic(folder_ / "a.json", "old"));
    ASSERT_TRUE(write_atomic(folder_ / "a.json", "new content"));
    EXPECT_EQ(read(folder_ / "a.json"), "new content");
    // Having no bytes to write must still make a file.
    ASSERT_TRUE(write_atomic(folder_ / "empty", ""));
    EXPECT_EQ(fs::file_size(folder_ / "empty"), 0u);
    EXPECT_EQ(entries(), (std::set<std::string>{"a.json", "empty"}));
}

TEST_F(AtomicWrite, AProgramIsWrittenExecutableAndAPlainFileIsNot) {
    ASSERT_TRUE(write_atomic(folder_ / "tool", "#!/bin/sh\n", FileMode::executable));
    ASSERT_TRUE(write_atomic(folder_ / "data", "x"));
    const auto executable_bits = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    EXPECT_EQ(fs::status(folder_ / "tool").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    // Only the execute bits are compared, as the others may depend on the umask.
    EXPECT_EQ(fs::status(folder_ / "data").permissions() & executable_bits, fs::perms::none);
    // Replacing a program keeps it a program.
    ASSERT_TRUE(write_atomic(folder_ / "tool", "#!/bin/sh\nexit 0\n", FileMode::executable));
    EXPECT_EQ(fs::status(folder_ / "tool").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(entries(), (std::set<std::string>{"data", "tool"}));
}

TEST_F(AtomicWrite, AReplacedFileKeepsItsPermissions) {
    const fs::path secret = folder_ / "profiles.yml";
    ASSERT_TRUE(write_atomic(secret, "old"));
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_atomic(secret, "new"));
    EXPECT_EQ(read(secret), "new");
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // 0740 after 0600: an execute bit is kept too, though the write doesn't ask for a program.
    fs::permissions(secret, fs::perms::owner_all | fs::perms::group_read);
    ASSERT_TRUE(write_atomic(secret, "newer"));
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_all | fs::perms::group_read);
}

TEST_F(AtomicWrite, FlushedFileGetsExactlyItsBitsAndTruncatesWhatWasThere) {
    const fs::path path = folder_ / "program.tmp";
    ASSERT_TRUE(write_atomic(path, "a much longer content than the new one"));
    // Under this mask, 0751 given at creation would come out as 0700; the test wants 0751 all the
    // same. The old mask is put back before an assertion can leave the test.
    const mode_t old_mask = ::umask(077);
    auto written = write_file_flushed(path, "#!/bin/sh\n", static_cast<fs::perms>(0751));
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error().message;
    // A write without truncation would leave the tail of the longer old content.
    EXPECT_EQ(read(path), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, static_cast<fs::perms>(0751));
    EXPECT_TRUE(fails_as_too_large([&](const std::string& content) {
        return write_file_flushed(path, content, static_cast<fs::perms>(0755));
    }));
    auto missing = write_file_flushed(folder_ / "no" / "x", "x", fs::perms::owner_all);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

TEST_F(AtomicWrite, BareFileNameWritesInTheCurrentFolder) {
    // The current folder belongs to the whole process. It is restored before the assertion, which
    // could otherwise leave the process in a folder that TearDown removes.
    fs::path previous = fs::current_path();
    fs::current_path(folder_);
    auto written = write_atomic("bare.txt", "x");
    fs::current_path(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(entries(), (std::set<std::string>{"bare.txt"}));
}

TEST_F(AtomicWrite, FailuresLeaveNothingBehind) {
    auto missing = write_atomic(folder_ / "no" / "such" / "x.json", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(folder_ / "no"));

    // The rename fails after the temporary file was written.
    fs::create_directory(folder_ / "taken");
    // A file can't be renamed over a folder.
    ASSERT_FALSE(write_atomic(folder_ / "taken", "x"));
    EXPECT_EQ(entries(), (std::set<std::string>{"taken"}));

    // The path ends in "..", which counts as having no file name.
    auto no_name = write_atomic(folder_ / "..", "x");
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error().message, (folder_ / "..").string() + " has no file name");
}

TEST_F(AtomicWrite, FailedWriteLeavesTheOldContentAndNoTemporaryFile) {
    ASSERT_TRUE(write_atomic(folder_ / "doc", "old"));
    EXPECT_TRUE(fails_as_too_large(
        [&](const std::string& content) { return write_atomic(folder_ / "doc", content); }));
    // The write failed in the child, but the folder is shared, so what it left is seen here.
    EXPECT_EQ(read(folder_ / "doc"), "old");
    EXPECT_EQ(entries(), (std::set<std::string>{"doc"}));
}

TEST_F(AtomicWrite, CreatesAWholeFileOnlyWhereNoneIs) {
    EXPECT_EQ(create_whole_file(folder_ / "lock", "first\n"), CreateOutcome::created);
    // The second call must neither replace nor extend the file: its content stays that of the
    // first.
    EXPECT_EQ(create_whole_file(folder_ / "lock", "second\n"), CreateOutcome::exists);
    EXPECT_EQ(read(folder_ / "lock"), "first\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"lock"}));
    EXPECT_EQ(create_whole_file(folder_ / "no/such/lock", "x").error().code,
              std::errc::no_such_file_or_directory);

    // A write that fails part-way leaves neither the file nor its temporary file.
    EXPECT_TRUE(fails_as_too_large(
        [&](const std::string& content) { return create_whole_file(folder_ / "big", content); }));
    EXPECT_EQ(entries(), (std::set<std::string>{"lock"}));
}

// A file that isn't flushed is written, replaced and refused as a flushed one is, and leaves no
// file open behind it.
TEST_F(AtomicWrite, ARecomputableFileIsWhole) {
    // Listing the folder opens a descriptor of its own, which is in both counts and so cancels
    // out.
    const auto open_files = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto before = open_files();
    const fs::path path = folder_ / "manifest.json";
    ASSERT_TRUE(write_atomic(path, "old", FileMode::regular, Durability::recomputable));
    ASSERT_TRUE(write_atomic(path, "new", FileMode::regular, Durability::recomputable));
    EXPECT_EQ(read(path), "new");
    EXPECT_TRUE(fails_as_too_large([&](const std::string& content) {
        return write_atomic(path, content, FileMode::regular, Durability::recomputable);
    }));
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(create_whole_file(folder_ / "lock", "held\n", Durability::recomputable),
              CreateOutcome::created);
    EXPECT_EQ(create_whole_file(folder_ / "lock", "other\n", Durability::recomputable),
              CreateOutcome::exists);
    EXPECT_EQ(read(folder_ / "lock"), "held\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"lock", "manifest.json"}));
    EXPECT_EQ(open_files(), before);
}

TEST_F(AtomicWrite, TemporaryNameShape) {
    std::string name = atomic_temp_name("manifest.json");
    std::string prefix = ".manifest.json." + std::to_string(::getpid()) + ".";
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    ASSERT_TRUE(name.ends_with(".tmp")) << name;
    // What lies between the prefix and the 4 characters of ".tmp": for process 42,
    // ".manifest.json.42.ab2c.tmp" gives "ab2c".
    std::string code = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    ASSERT_EQ(code.size(), 4u) << name;
    EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos) << name;
}

TEST_F(AtomicWrite, ReaderSeesOldOrNewContentNeverAPart) {
    // 65536 and 131072 bytes, in different letters: cut or mixed content equals neither, and a
    // moment without the file, read as empty, counts as torn as well.
    const std::string first(1 << 16, 'a');
    const std::string second(1 << 17, 'b');
    ASSERT_TRUE(write_atomic(folder_ / "doc", first));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::jthread reader([&] {
        while (!done) {
            std::string seen = read(folder_ / "doc");
            if (seen != first && seen != second) ++torn;
        }
    });
    std::jthread writer([&] {
        // Starts with the second content because the first is already there, so that each write
        // changes the file.
        for (int i = 0; i < 50; ++i) (void)write_atomic(folder_ / "doc", i % 2 ? first : second);
    });
    // The writer is joined before done is set, so the reader goes on until the writes are over;
    // the reader is joined before its count is compared.
    writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(entries(), (std::set<std::string>{"doc"}));
}

}  // namespace
}  // namespace os
