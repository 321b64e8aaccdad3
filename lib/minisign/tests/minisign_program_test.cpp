// Signatures exchanged with the minisign program itself, where it is installed.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "lib/minisign/public_key.h"
#include "lib/minisign/tests/test_signer.h"
#include "lib/minisign/verify.h"
#include "lib/os/run_collecting.h"
#include "lib/os/unique_folder.h"

namespace {

namespace fs = std::filesystem;
using minisign::Failure;

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class MinisignProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto found = os::find_on_path("minisign");
        if (!found) GTEST_SKIP() << "the minisign program is not installed";
        program_ = *found;
        auto made = os::make_unique_folder(fs::temp_directory_path(), "kiv-minisign-");
        ASSERT_TRUE(made.has_value());
        folder_ = *made;
        artifact_ = folder_ / "kiv-mcp-1.0.0-linux-x86_64.tar.gz";
        write_file(artifact_, "the artifact's bytes\n");
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    os::Collected run(std::vector<std::string> args) {
        auto collected = os::run_collecting({.program = program_, .args = std::move(args)});
        if (!collected) ADD_FAILURE() << collected.error().message;
        return collected.value_or(os::Collected{.status = {.code = 255}});
    }

    fs::path program_;
    fs::path folder_;
    fs::path artifact_;
};

TEST_F(MinisignProgram, ItsSignaturesAreAcceptedAndItsLegacyOnesRefused) {
    const std::string secret_key = minisign_test::fixture_path("test-only.key");
    const auto key = minisign::parse_public_key(read_file(minisign_test::fixture_path("test-only.pub")));
    ASSERT_TRUE(key.has_value());

    const fs::path signature = folder_ / "prehashed.minisig";
    ASSERT_EQ(run({"-S", "-s", secret_key, "-m", artifact_, "-x", signature}).status.code, 0u);
    const auto comment = minisign::verify(*key, read_file(signature), read_file(artifact_));
    ASSERT_TRUE(comment.has_value()) << minisign::message(comment.error());
    // Its own trusted comment names the file among tab-separated pieces.
    EXPECT_NE(("\t" + *comment + "\t").find("\tfile:kiv-mcp-1.0.0-linux-x86_64.tar.gz\t"), std::string::npos)
        << *comment;

    const fs::path legacy = folder_ / "legacy.minisig";
    ASSERT_EQ(run({"-S", "-l", "-s", secret_key, "-m", artifact_, "-x", legacy, "-t", "file:x"}).status.code,
              0u);
    EXPECT_EQ(minisign::verify(*key, read_file(legacy), read_file(artifact_)),
              std::unexpected(Failure::LegacySignature));
}

TEST_F(MinisignProgram, OurSignaturesVerifyWithIt) {
    const minisign_test::KeyPair keys = minisign_test::make_key_pair();
    const fs::path public_key = folder_ / "fresh.pub";
    write_file(public_key, minisign_test::public_key_text(keys.public_key));
    const std::string bytes = read_file(artifact_);
    const auto minisign_verify = [&](const minisign_test::SignOptions& options, std::string_view file) {
        const fs::path signature = folder_ / "ours.minisig";
        const fs::path signed_file = folder_ / "signed";
        write_file(signature, minisign_test::sign(keys, bytes, options));
        write_file(signed_file, file);
        return run({"-V", "-p", public_key, "-m", signed_file, "-x", signature});
    };

    const os::Collected prehashed = minisign_verify({.trusted_comment = "timestamp:1\tfile:ours"}, bytes);
    EXPECT_EQ(prehashed.status.code, 0u) << prehashed.err;
    EXPECT_NE(prehashed.out.find("Trusted comment: timestamp:1\tfile:ours"), std::string::npos)
        << prehashed.out;
    EXPECT_NE(minisign_verify({}, bytes + "x").status.code, 0u);
    // Our legacy signatures are real ones, so refusing them is refusing what minisign -l makes.
    EXPECT_EQ(minisign_verify({.algorithm = "Ed"}, bytes).status.code, 0u);
    EXPECT_NE(run({"-V", "-H", "-p", public_key, "-m", folder_ / "signed", "-x", folder_ / "ours.minisig"})
                  .status.code,
              0u);
}

}  // namespace
