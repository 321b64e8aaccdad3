/*
 * Delivers real files into a folder made afresh for each test and checks both the outcome and what
 * is on the disk afterwards. The fixture provides a source file containing `new` and an empty
 * `out` folder; tests put `old` files in the way, deliver, and compare contents and the listing of
 * names, so a leftover temporary file shows up as an extra name. PlantingTarget wraps the real
 * local target to occupy temporary names just before they are used. Write errors come from device
 * files and from a child process with a file-size limit.
 */
#include "kiv-protocol/src/delivery/local_delivery.h"

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace kiv {
namespace {

namespace fs = std::filesystem;

class LocalDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time apart, and the test's name
        // keeps the tests of one process apart.
        root_ = fs::temp_directory_path() / ("kiv-local-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that ended without TearDown may have left a folder of
        // this name.
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
        source_ = root_ / "spool.csv";
        put(source_, "new");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Replaces what the file held. The stream is a temporary object, closed at the end of the
    // statement, so the content can be read back by the next line.
    static void put(const fs::path& path, std::string_view content) { std::ofstream(path) << content; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Lists folders as well as files, at every depth and relative to `folder`, for example `deep`
    // and `deep/sales.xls`.
    std::set<std::string> files_in(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            names.insert(fs::relative(entry.path(), folder).string());
        }
        return names;
    }
    std::string out(std::string_view name) const { return (root_ / "out" / std::string(name)).string(); }

    DeliveryOutcome deliver(std::string_view name, DeliveryOptions options) {
        return deliver_local(source_, out(name), options);
    }

    fs::path root_;
    fs::path source_;
};

TEST_F(LocalDelivery, OverwriteReplacesAndLeavesNoTemporaryFile) {
    put(out("sales.csv"), "old");
    EXPECT_EQ(deliver("sales.csv", {}), DeliveryOutcome(DeliveryDone{out("sales.csv"), 1}));
    EXPECT_EQ(read(out("sales.csv")), "new");
    EXPECT_EQ(read(source_), "new");
    EXPECT_EQ(files_in(root_ / "out"), std::set<std::string>{"sales.csv"});
}

TEST_F(LocalDelivery, NumberTakesTheNextFreeName) {
    for (std::string_view taken : {"sales.xls", "sales_2.xls", "sales_3.xls"}) put(out(taken), "old");
    DeliveryOptions options;
    options.if_exists = IfExists::number;
    EXPECT_EQ(deliver("sales.xls", options), DeliveryOutcome(DeliveryDone{out("sales_4.xls"), 1}));
    EXPECT_EQ(read(out("sales_4.xls")), "new");
    EXPECT_EQ(read(out("sales.xls")), "old");
    // The direct way has to skip the file just delivered too: `sales_4.xls` is now taken, so the
    // next is `sales_5.xls`.
    options.atomic = false;
    EXPECT_EQ(deliver("sales.xls", options), DeliveryOutcome(DeliveryDone{out("sales_5.xls"), 1}));
    EXPECT_EQ(files_in(root_ / "out").size(), 5u);
}

TEST_F(LocalDelivery, NumberFailsWhenEveryNameIsTaken) {
    put(out("r.txt"), "old");
    // Together with `r.txt` these are 1000 files, up to the last number that is tried. The count
    // at the end is still 1000, so the failed delivery left no temporary file.
    for (int n = 2; n <= 1000; ++n) put(out("r_" + std::to_string(n) + ".txt"), "old");
    DeliveryOptions options;
    options.if_exists = IfExists::number;
    auto outcome = deliver("r.txt", options);
    ASSERT_TRUE(std::holds_alternative<DeliveryFailure>(outcome));
    EXPECT_TRUE(std::get<DeliveryFailure>(outcome).already_exists);
    EXPECT_EQ(std::get<DeliveryFailure>(outcome).attempts, 1u);
    EXPECT_EQ(files_in(root_ / "out").size(), 1000u);
}

TEST_F(LocalDelivery, ErrorRefusesAnExistingFileEitherWay) {
    put(out("a.txt"), "old");
    // Atomic deliveries meet the existing file at the end, when the temporary file gets its final
    // name, and direct ones when they open it. The outcome must be the same.
    for (bool atomic : {true, false}) {
        DeliveryOptions options;
        options.if_exists = IfExists::error;
        options.atomic = atomic;
        EXPECT_EQ(
            deliver("a.txt", options),
            DeliveryOutcome(DeliveryFailure{out("a.txt") + " already exists (`if_exists: error`)", 1, true}));
        EXPECT_EQ(read(out("a.txt")), "old");
        EXPECT_EQ(files_in(root_ / "out"), std::set<std::string>{"a.txt"});
    }
}

TEST_F(LocalDelivery, TemporaryFolderRelativeToTheDestinationOrAbsolute) {
    DeliveryOptions options;
    // A relative folder is taken from the folder of the delivered file, so it becomes
    // `out/deep/staging`, not `out/staging`. It is created when needed and stays behind empty.
    options.temp_dir = "staging/";
    EXPECT_EQ(deliver("deep/sales.xls", options), DeliveryOutcome(DeliveryDone{out("deep/sales.xls"), 1}));
    EXPECT_EQ(files_in(root_ / "out"), (std::set<std::string>{"deep", "deep/sales.xls", "deep/staging"}));
    // An absolute folder is used as it stands, outside the destination folder.
    options.temp_dir = (root_ / "tmp").string();
    EXPECT_EQ(deliver("b.xls", options), DeliveryOutcome(DeliveryDone{out("b.xls"), 1}));
    EXPECT_TRUE(fs::is_directory(root_ / "tmp"));
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(LocalDelivery, FailuresNameThePathAndKeepTheLocalFile) {
    // A file stands where the destination's parent folder would have to be made, so the error
    // names that folder and not `x.csv`.
    put(root_ / "blocker", "a file where a folder should be");
    auto outcome = deliver_local(source_, (root_ / "blocker" / "x.csv").string(), {});
    ASSERT_TRUE(std::holds_alternative<DeliveryFailure>(outcome));
    EXPECT_EQ(std::get<DeliveryFailure>(outcome).message,
              "can't create " + (root_ / "blocker").string() + ": Not a directory");
    // A missing source is an ordinary failure, not marked as already_exists, and no empty `x.csv`
    // may be left in the destination.
    auto missing = deliver_local(root_ / "gone.csv", out("x.csv"), {});
    ASSERT_TRUE(std::holds_alternative<DeliveryFailure>(missing));
    EXPECT_FALSE(std::get<DeliveryFailure>(missing).already_exists);
    EXPECT_EQ(files_in(root_ / "out"), std::set<std::string>{});
    EXPECT_EQ(read(source_), "new");
}

// Puts a link to a file of someone else's, or a fifo, at every temporary name the delivery
// chooses, just before it uses the name: the worst a writer of the destination folder can do.
class PlantingTarget final : public DeliveryTarget {
  public:
    PlantingTarget(fs::path victim, int plants) : victim_(std::move(victim)), plants_left_(plants) {}

    std::vector<fs::path> planted;

    DeliveryCapabilities capabilities() override { return local_.capabilities(); }
    DeliveryStep write(const fs::path& local_file, std::string_view name, bool exclusive) override {
        if (std::string_view(name).ends_with(".kiv-part") && plants_left_ > 0) {
            fs::path at(name);
            // Alternates by the count left: from 6 it goes to 5, a fifo, then 4, a link, and so on
            // down to 0, a link. The seventh temporary name stays free, so the delivery can
            // succeed.
            if (--plants_left_ % 2 == 0)
                fs::create_symlink(victim_, at);
            else
                EXPECT_EQ(::mkfifo(at.c_str(), 0666), 0);
            planted.push_back(at);
        }
        // The real target now finds the name occupied. An exclusive write refuses it, where a
        // plain one would follow the link into the victim or block on a fifo that has no reader.
        return local_.write(local_file, name, exclusive);
    }
    DeliveryStep rename(std::string_view from, std::string_view to, bool overwrite) override {
        return local_.rename(from, to, overwrite);
    }
    std::expected<bool, DeliveryError> exists(std::string_view name) override { return local_.exists(name); }
    DeliveryStep remove(std::string_view name) override { return local_.remove(name); }
    void reset() override {}

  private:
    LocalFolderTarget local_;
    fs::path victim_;
    int plants_left_;
};

TEST_F(LocalDelivery, PlantedLinksAndFifosAreNeverWrittenThroughOrRemoved) {
    const fs::path victim = root_ / "victim.txt";
    put(victim, "precious");
    // The name deliveries used to write through.
    fs::create_symlink(victim, out(".sales.csv.kiv-part"));
    // The second round finds `sales.csv` from the first and so delivers `sales_2.csv`, which is
    // why the name is read from the outcome.
    for (IfExists if_exists : {IfExists::overwrite, IfExists::number}) {
        PlantingTarget target(victim, 6);
        DeliveryOptions options;
        options.if_exists = if_exists;
        auto outcome = deliver_with_retries(target, source_, out("sales.csv"), options, [](auto) {});
        ASSERT_TRUE(std::holds_alternative<DeliveryDone>(outcome));
        const fs::path delivered = std::get<DeliveryDone>(outcome).name;
        // symlink_status looks at the entry itself, so a link to a regular file would fail here.
        // The same call below finds the planted links without following them.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(delivered)));
        EXPECT_EQ(read(delivered), "new");
        EXPECT_EQ(read(victim), "precious");
        ASSERT_EQ(target.planted.size(), 6u);
        for (const auto& at : target.planted) EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << at;
    }
    EXPECT_EQ(read(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(out(".sales.csv.kiv-part")));
}

// A delivered file is flushed to the disk; a device that can't be flushed still takes it.
TEST_F(LocalDelivery, ADeviceThatCantBeFlushedTakesTheDelivery) {
    DeliveryOptions direct;
    // An atomic delivery would make a temporary file in `/dev` and rename it over the device.
    direct.atomic = false;
    EXPECT_EQ(deliver_local(source_, "/dev/null", direct), DeliveryOutcome(DeliveryDone{"/dev/null", 1}));
}

// A full disk is reported as such: the first error of the copy, not what follows it.
TEST_F(LocalDelivery, AFullDestinationSaysSo) {
    DeliveryOptions direct;
    direct.atomic = false;
    // Each write to `/dev/full` fails with the error of a full disk.
    EXPECT_EQ(deliver_local(source_, "/dev/full", direct),
              DeliveryOutcome(DeliveryFailure{"can't write /dev/full: No space left on device", 1, false}));
    // Cleaning up after a failed write must not remove something that was there before.
    EXPECT_TRUE(fs::exists("/dev/full"));

    // A file-size limit makes the copy into the temporary file fail half-way, as a full disk does.
    pid_t child = ::fork();
    // The limit holds for the whole process and its hard part can't be raised again without
    // privileges, so it is set in a child and the parent's later tests stay unaffected.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action ends the process. Ignored, it lets the write fail with `File
        // too large` instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 1 MiB source has to be written before the limit of 4096 bytes applies, or this write
        // would be cut short itself.
        put(source_, std::string(1 << 20, 'x'));
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto outcome = deliver("sales.csv", {});
        auto* failure = std::get_if<DeliveryFailure>(&outcome);
        // The middle of the temporary name isn't known, so only the start and the end of the
        // message are compared. The child reports through its exit code, 0 only if the message
        // fits and `out` is empty, and leaves with _exit so that it doesn't run TearDown or the
        // remaining tests.
        bool said_so = failure && failure->message.starts_with("can't write " + out(".sales.csv.")) &&
                       failure->message.ends_with(".kiv-part: File too large");
        ::_exit(said_so && fs::is_empty(root_ / "out") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code, so both parts are needed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kiv
