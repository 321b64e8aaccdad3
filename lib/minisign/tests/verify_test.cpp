#include "lib/minisign/verify.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/minisign/tests/test_signer.h"

namespace {

using minisign::Failure;
using minisign_test::KeyPair;
using minisign_test::sign;
using minisign_test::SignOptions;

const std::string file_bytes = "the bytes of kiv-mcp-1.0.0-linux-x86_64.tar.gz\n";

// The signature text with its trusted comment line replaced, the rest as signed.
std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
    const std::size_t start = signature.find("\ntrusted comment: ") + 1;
    const std::size_t end = signature.find('\n', start);
    return signature.substr(0, start) + "trusted comment: " + comment + signature.substr(end);
}

// The first two lines of one signature (its signature), the last two of another (its trusted
// comment and global signature).
std::string spliced(const std::string& signature_of, const std::string& comment_of) {
    const auto half = [](const std::string& text) { return text.find("\ntrusted comment: ") + 1; };
    return signature_of.substr(0, half(signature_of)) + comment_of.substr(half(comment_of));
}

minisign::Result<std::string> verify_streamed(const minisign::PublicKey& key, const std::string& signature,
                                              const std::string& bytes) {
    std::istringstream stream(bytes);
    return minisign::verify(key, signature, stream);
}

class MinisignVerify : public ::testing::Test {
  protected:
    KeyPair keys = minisign_test::fixture_key_pair();
};

TEST_F(MinisignVerify, PrehashedSignatureGivesBackTheTrustedCommentExactly) {
    const SignOptions options{.trusted_comment = "timestamp:1700000000\tfile:kiv-mcp-1.0.0.tar.gz\thashed "};
    const std::string signature = sign(keys, file_bytes, options);
    EXPECT_EQ(minisign::verify(keys.public_key, signature, file_bytes), options.trusted_comment);
    EXPECT_EQ(verify_streamed(keys.public_key, signature, file_bytes), options.trusted_comment);

    EXPECT_EQ(minisign::verify(keys.public_key, sign(keys, "", options), ""), options.trusted_comment);
    const SignOptions empty_comment{.trusted_comment = ""};
    EXPECT_EQ(minisign::verify(keys.public_key, sign(keys, file_bytes, empty_comment), file_bytes), "");
}

TEST_F(MinisignVerify, StreamedFileIsHashedAcrossItsPieces) {
    // Past several read pieces, ending inside one; a byte changed in the last piece is seen.
    std::string large(3 * 64 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    const std::string signature = sign(keys, large, {.trusted_comment = "file:large.bin"});
    EXPECT_EQ(verify_streamed(keys.public_key, signature, large), "file:large.bin");

    large[large.size() - 3] ^= 1;
    EXPECT_EQ(verify_streamed(keys.public_key, signature, large),
              std::unexpected(Failure::SignatureMismatch));
}

TEST_F(MinisignVerify, RefusesWithTheCauseAndItsSentence) {
    KeyPair other_key_same_id = minisign_test::make_key_pair();
    other_key_same_id.public_key.key_id = keys.public_key.key_id;
    minisign::KeyId other_id = keys.public_key.key_id;
    other_id[7] ^= 0x80;
    const std::string good = sign(keys, file_bytes, {.trusted_comment = "file:a.tgz"});
    const std::string other_file = sign(keys, "other bytes", {.trusted_comment = "file:a.tgz"});

    struct Case {
        const char* what;
        std::string signature;
        std::string file;
        Failure failure;
        std::string_view message;
    };
    const Case cases[] = {
        {"legacy", sign(keys, file_bytes, {.algorithm = "Ed"}), file_bytes, Failure::LegacySignature,
         "This signature algorithm is not supported by this implementation"},
        {"unknown algorithm", sign(keys, file_bytes, {.algorithm = "EX"}), file_bytes,
         Failure::UnknownAlgorithm, "Unexpected signature algorithm"},
        {"another key id", sign(keys, file_bytes, {.key_id = other_id}), file_bytes, Failure::KeyIdMismatch,
         "The signature was created with a different key than the one provided"},
        {"another key with this key's id", sign(other_key_same_id, file_bytes), file_bytes,
         Failure::SignatureMismatch, "The signature verification failed"},
        {"tampered file", good, file_bytes + " ", Failure::SignatureMismatch,
         "The signature verification failed"},
        {"tampered trusted comment", with_trusted_comment(good, "file:b.tgz"), file_bytes,
         Failure::GlobalSignatureMismatch, "The signature verification failed"},
        {"trusted comment of another signature", spliced(good, other_file), file_bytes,
         Failure::GlobalSignatureMismatch, "The signature verification failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(minisign::verify(keys.public_key, c.signature, c.file), std::unexpected(c.failure));
        EXPECT_EQ(verify_streamed(keys.public_key, c.signature, c.file), std::unexpected(c.failure));
        EXPECT_EQ(minisign::message(c.failure), c.message);
    }
}

TEST_F(MinisignVerify, ReplayedOlderSignatureHoldsOnlyWithItsOwnComment) {
    // A registry that lists 1.1.0 but serves the signed 1.0.0 file with its signature: the
    // signature holds, and the comment given back names the old file for the caller to refuse.
    const std::string old_name = "kiv-mcp-1.0.0-linux-x86_64.tar.gz";
    const std::string new_name = "kiv-mcp-1.1.0-linux-x86_64.tar.gz";
    const std::string old_signature =
        sign(keys, file_bytes, {.trusted_comment = "timestamp:1\tfile:" + old_name});
    EXPECT_EQ(minisign::verify(keys.public_key, old_signature, file_bytes), "timestamp:1\tfile:" + old_name);

    // Renaming the file inside the old comment, or taking the comment of the new release's
    // signature, breaks the global signature.
    const std::string new_signature =
        sign(keys, "the 1.1.0 bytes", {.trusted_comment = "timestamp:2\tfile:" + new_name});
    const std::string renamed = with_trusted_comment(old_signature, "timestamp:1\tfile:" + new_name);
    EXPECT_EQ(minisign::verify(keys.public_key, renamed, file_bytes),
              std::unexpected(Failure::GlobalSignatureMismatch));
    EXPECT_EQ(minisign::verify(keys.public_key, spliced(old_signature, new_signature), file_bytes),
              std::unexpected(Failure::GlobalSignatureMismatch));
}

TEST_F(MinisignVerify, StreamThatFailsIsUnreadable) {
    const std::string signature = sign(keys, "");
    std::ifstream missing("/nonexistent/kiv-minisign-test");
    EXPECT_EQ(minisign::verify(keys.public_key, signature, missing),
              std::unexpected(Failure::UnreadableFile));
    EXPECT_EQ(minisign::message(Failure::UnreadableFile), "The signed file could not be read");

    // The signature's own faults come first, before the file is read.
    std::ifstream also_missing("/nonexistent/kiv-minisign-test");
    EXPECT_EQ(minisign::verify(keys.public_key, "", also_missing),
              std::unexpected(Failure::MalformedSignature));
}

}  // namespace
