/*
 * Checks how deliver_with_retries drives a DeliveryTarget, without a real destination or real
 * waiting. ScriptedTarget records each call as one line of text and takes the next failure of
 * write from a queue, so a test can compare the whole conversation with a list of strings. Waits
 * are collected by RecordedSleeps instead of being slept, and info messages by InfoRecords.
 * Temporary names are masked in the recorded calls but kept as given beside them, so a test can
 * check both the order of the calls and that the names differ. The helpers numbered_file_name and
 * retry_wait are called directly.
 */
#include "kiv-protocol/src/delivery/delivery.h"

#include <deque>
#include <regex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-protocol/src/delivery/info_log.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// A temporary name with its process id and code shown as `*`, so calls compare across runs.
std::string shown(std::string_view name) {
    // Matches a dot, digits, a dot, four characters from a-z and 2-7, then the suffix:
    // `.a.csv.4711.ab2c.kiv-part` becomes `.a.csv.*.kiv-part`. Names without such a part pass
    // through unchanged. Static, so the pattern is compiled once.
    static const std::regex unique(R"(\.[0-9]+\.[a-z2-7]{4}\.kiv-part)");
    return std::regex_replace(std::string(name), unique, ".*.kiv-part");
}

// A destination that records every call and fails `write` as scripted.
class ScriptedTarget final : public DeliveryTarget {
  public:
    // Used up from the front, one for each call of write.
    std::deque<DeliveryError> write_failures;
    // Tests change these bits to see which calls the delivery makes when the target can't do an
    // operation exclusively.
    std::uint32_t capability_bits =
        DeliveryCapabilities::exclusive_write | DeliveryCapabilities::exclusive_rename;
    std::vector<std::string> calls;
    std::vector<std::string> written;  // the names as given

    DeliveryCapabilities capabilities() override { return {capability_bits}; }
    DeliveryStep write(const std::filesystem::path&, std::string_view name, bool exclusive) override {
        calls.push_back(fmt("write", name, exclusive));
        written.emplace_back(name);
        // An empty queue means success, so a test lists just the failures and the write after the
        // last of them goes through.
        if (write_failures.empty()) return {};
        DeliveryError error = write_failures.front();
        write_failures.pop_front();
        return std::unexpected(error);
    }
    DeliveryStep rename(std::string_view from, std::string_view to, bool overwrite) override {
        // Here the trailing `!` stands for overwrite, while in a write line it stands for
        // exclusive. A rename without `!` must not replace an existing file.
        calls.push_back(fmt("rename", shown(from) + " " + std::string(to), overwrite));
        return {};
    }
    std::expected<bool, DeliveryError> exists(std::string_view name) override {
        calls.push_back("exists " + std::string(name));
        return false;
    }
    DeliveryStep remove(std::string_view name) override {
        calls.push_back("remove " + shown(name));
        return {};
    }
    void reset() override { calls.push_back("reset"); }

  private:
    static std::string fmt(std::string_view verb, std::string_view name, bool flag) {
        return std::string(verb) + " " + shown(name) + (flag ? " !" : "");
    }
};

// The returned function holds a pointer to this object, so the object has to outlive the delivery
// that uses it.
struct RecordedSleeps {
    std::vector<std::chrono::nanoseconds> waits;
    Sleeper sleeper() {
        return [this](std::chrono::nanoseconds wait) { waits.push_back(wait); };
    }
};

class InfoRecords {
  public:
    InfoRecords() {
        set_info_sink([this](std::string_view target, std::string_view message) {
            lines.push_back(std::string(target) + " " + std::string(message));
        });
    }
    // The sink holds a pointer to this object, so it is replaced with an empty one before the
    // lines are destroyed.
    ~InfoRecords() { set_info_sink({}); }
    std::vector<std::string> lines;
};

TEST(NumberedFileName, InsertsTheNumberBeforeTheExtension) {
    struct Case {
        std::string_view name;
        std::uint32_t n;
        std::string_view expected;
    };
    // Number 1 leaves the name as it is. A dot counts as the start of an extension only inside the
    // last path component and not as its first character, so `.profile` and `dir.x/file` get the
    // number at the end. A backslash separates folders too, as `a.b\c` shows.
    const Case cases[] = {
        {"out/sales.xls", 1, "out/sales.xls"},
        {"out/sales.xls", 2, "out/sales_2.xls"},
        {"notes.final.txt", 2, "notes.final_2.txt"},
        {".profile", 2, ".profile_2"},
        {"README", 3, "README_3"},
        {"a.b\\c", 2, "a.b\\c_2"},
        {"dir.x/file", 1000, "dir.x/file_1000"},
    };
    for (const Case& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.n), c.expected) << c.name;
}

TEST(DeliverWithRetries, TransientFailuresAreTriedAgainWithGrowingWaits) {
    ScriptedTarget target;
    // Two retries allow three tries, so the third failure is the final one and its message gains
    // the number of tries.
    for (int i = 0; i < 3; ++i) target.write_failures.push_back(DeliveryError::transient("server busy"));
    DeliveryOptions options;
    options.retries = 2;
    RecordedSleeps sleeps;
    InfoRecords info;
    DeliveryOutcome outcome =
        deliver_with_retries(target, "local.csv", "out/sales.csv", options, sleeps.sleeper());
    EXPECT_EQ(outcome, DeliveryOutcome(DeliveryFailure{"server busy (after 3 tries)", 3, false}));
    // Two waits for three tries: there is none after the last. The first is 1 s and the second 4
    // s, each give or take a quarter, hence 750 to 1250 ms and 3 to 5 s.
    ASSERT_EQ(sleeps.waits.size(), 2u);
    EXPECT_GE(sleeps.waits[0], 750ms);
    EXPECT_LE(sleeps.waits[0], 1250ms);
    EXPECT_GE(sleeps.waits[1], 3s);
    EXPECT_LE(sleeps.waits[1], 5s);
    ASSERT_EQ(info.lines.size(), 2u);
    EXPECT_TRUE(
        info.lines[0].starts_with("kiv_protocol::delivery out/sales.csv: server busy; trying again in "));
    EXPECT_TRUE(info.lines[0].ends_with("s (attempt 2 of 3)")) << info.lines[0];
    EXPECT_TRUE(info.lines[1].ends_with("s (attempt 3 of 3)")) << info.lines[1];
    // Each attempt uploads under the temporary name again; reset comes before each wait.
    // Temporary files are created exclusively (`!`), each under a name of its own.
    EXPECT_EQ(target.calls,
              (std::vector<std::string>{
                  "write out/.sales.csv.*.kiv-part !", "remove out/.sales.csv.*.kiv-part", "reset",
                  "write out/.sales.csv.*.kiv-part !", "remove out/.sales.csv.*.kiv-part", "reset",
                  "write out/.sales.csv.*.kiv-part !", "remove out/.sales.csv.*.kiv-part"}));
    // The masked calls all look alike, so the names as given show that each try chose a new one.
    EXPECT_EQ(std::set<std::string>(target.written.begin(), target.written.end()).size(), 3u);
}

TEST(DeliverWithRetries, RetryAfterIsHonouredAndSuccessCountsAttempts) {
    ScriptedTarget target;
    // The error carries its own wait of 10 s, which is used exactly, without the random spread, in
    // place of the roughly 1 s a first retry would get.
    target.write_failures.push_back(DeliveryError::transient("slow down", 10s));
    DeliveryOptions options;
    options.retries = 1;
    RecordedSleeps sleeps;
    InfoRecords info;
    DeliveryOutcome outcome = deliver_with_retries(target, "l", "report.pdf", options, sleeps.sleeper());
    EXPECT_EQ(outcome, DeliveryOutcome(DeliveryDone{"report.pdf", 2}));
    EXPECT_EQ(sleeps.waits, std::vector<std::chrono::nanoseconds>{10s});
    EXPECT_EQ(info.lines,
              std::vector<std::string>{
                  "kiv_protocol::delivery report.pdf: slow down; trying again in 10s (attempt 2 of 2)"});
}

TEST(DeliverWithRetries, FailedErrorsAreNotTriedAgain) {
    ScriptedTarget target;
    target.write_failures.push_back(DeliveryError::failed("access denied"));
    DeliveryOptions options;
    options.retries = 2;
    // Without atomic the file is written straight under its final name, so there is no temporary
    // file to remove after the failure.
    options.atomic = false;
    RecordedSleeps sleeps;
    DeliveryOutcome outcome = deliver_with_retries(target, "l", "a.txt", options, sleeps.sleeper());
    EXPECT_EQ(outcome, DeliveryOutcome(DeliveryFailure{"access denied", 1, false}));
    EXPECT_TRUE(sleeps.waits.empty());
    EXPECT_EQ(target.calls, std::vector<std::string>{"write a.txt"});
}

TEST(DeliverWithRetries, TargetsWithoutExclusiveOperationsAreAskedFirst) {
    ScriptedTarget target;
    // With no exclusive rename to rely on, `if_exists: error` has to be checked with exists, and
    // as late as possible: after the upload, right before the rename.
    target.capability_bits = 0;
    DeliveryOptions options;
    options.if_exists = IfExists::error;
    RecordedSleeps sleeps;
    EXPECT_EQ(deliver_with_retries(target, "l", "x/a.txt", options, sleeps.sleeper()),
              DeliveryOutcome(DeliveryDone{"x/a.txt", 1}));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"write x/.a.txt.*.kiv-part !", "exists x/a.txt",
                                                      "rename x/.a.txt.*.kiv-part x/a.txt"}));
    target.calls.clear();
    // A target whose writes are atomic themselves needs no temporary name, so exists now comes
    // before the one write to the final name.
    target.capability_bits = DeliveryCapabilities::atomic_write;
    EXPECT_EQ(deliver_with_retries(target, "l", "x/a.txt", options, sleeps.sleeper()),
              DeliveryOutcome(DeliveryDone{"x/a.txt", 1}));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"exists x/a.txt", "write x/a.txt"}));
}

// A temporary name that is already taken belongs to someone else: it is passed over, never
// written or removed, and the upload goes on under a fresh name.
TEST(DeliverWithRetries, TakenTemporaryNamesArePassedOver) {
    ScriptedTarget target;
    // The third name is free. Passing over a taken name isn't a retry: the outcome still counts
    // one attempt, and there is no wait, reset or remove.
    for (int i = 0; i < 2; ++i) target.write_failures.push_back(DeliveryError::already_exists());
    RecordedSleeps sleeps;
    EXPECT_EQ(deliver_with_retries(target, "l", "out/a.csv", {}, sleeps.sleeper()),
              DeliveryOutcome(DeliveryDone{"out/a.csv", 1}));
    EXPECT_EQ(target.calls,
              (std::vector<std::string>{"write out/.a.csv.*.kiv-part !", "write out/.a.csv.*.kiv-part !",
                                        "write out/.a.csv.*.kiv-part !",
                                        "rename out/.a.csv.*.kiv-part out/a.csv !"}));
    EXPECT_EQ(std::set<std::string>(target.written.begin(), target.written.end()).size(), 3u);

    target.calls.clear();
    // Exactly as many failures as names are tried, so the delivery gives up with the queue empty.
    // The error isn't marked as already_exists, because the destination itself wasn't what was
    // taken.
    for (int i = 0; i < 100; ++i) target.write_failures.push_back(DeliveryError::already_exists());
    EXPECT_EQ(deliver_with_retries(target, "l", "out/a.csv", {}, sleeps.sleeper()),
              DeliveryOutcome(DeliveryFailure{
                  "can't write a temporary file for out/a.csv: 100 names in a row were taken", 1, false}));
    EXPECT_EQ(target.calls.size(), 100u);
    EXPECT_TRUE(sleeps.waits.empty());
}

TEST(DeliverWithRetries, WaitsSaturateInsteadOfOverflowing) {
    // The second argument spreads the base from 750 ms upwards by half a millisecond a step: 999
    // adds 499.5 ms. Each further retry multiplies by four, so retry 2 gives 4 times 1249.5 ms, or
    // 4.998 s.
    EXPECT_EQ(retry_wait(1, 0), 750ms);
    EXPECT_EQ(retry_wait(2, 999), 4 * (750ms + 499500us));
    // Retry 40 would be 1 s times 4 to the power of 39, far beyond what 64-bit nanoseconds hold.
    // The result has to stop at the maximum, since a wrapped value could be negative or tiny.
    EXPECT_EQ(retry_wait(40, 500), std::chrono::nanoseconds::max());
    EXPECT_EQ(retry_wait(4'000'000'000u, 999), std::chrono::nanoseconds::max());
}

}  // namespace
}  // namespace kiv
