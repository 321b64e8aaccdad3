#include "kiv-protocol/src/delivery/local_delivery.h"

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;

class LocalDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kiv-local-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
        source_ = root_ / "spool.csv";
        put(source_, "new");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void put(const fs::path& path, std::string_view content) { std::ofstream(path) << content; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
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
    options.atomic = false;
    EXPECT_EQ(deliver("sales.xls", options), DeliveryOutcome(DeliveryDone{out("sales_5.xls"), 1}));
    EXPECT_EQ(files_in(root_ / "out").size(), 5u);
}

TEST_F(LocalDelivery, NumberFailsWhenEveryNameIsTaken) {
    put(out("r.txt"), "old");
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
    options.temp_dir = "staging/";
    EXPECT_EQ(deliver("deep/sales.xls", options), DeliveryOutcome(DeliveryDone{out("deep/sales.xls"), 1}));
    EXPECT_EQ(files_in(root_ / "out"), (std::set<std::string>{"deep", "deep/sales.xls", "deep/staging"}));
    options.temp_dir = (root_ / "tmp").string();
    EXPECT_EQ(deliver("b.xls", options), DeliveryOutcome(DeliveryDone{out("b.xls"), 1}));
    EXPECT_TRUE(fs::is_directory(root_ / "tmp"));
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(LocalDelivery, FailuresNameThePathAndKeepTheLocalFile) {
    put(root_ / "blocker", "a file where a folder should be");
    auto outcome = deliver_local(source_, (root_ / "blocker" / "x.csv").string(), {});
    ASSERT_TRUE(std::holds_alternative<DeliveryFailure>(outcome));
    EXPECT_EQ(std::get<DeliveryFailure>(outcome).message,
              "can't create " + (root_ / "blocker").string() + ": Not a directory");
    auto missing = deliver_local(root_ / "gone.csv", out("x.csv"), {});
    ASSERT_TRUE(std::holds_alternative<DeliveryFailure>(missing));
    EXPECT_FALSE(std::get<DeliveryFailure>(missing).already_exists);
    EXPECT_EQ(files_in(root_ / "out"), std::set<std::string>{});
    EXPECT_EQ(read(source_), "new");
}

}  // namespace
}  // namespace kiv
