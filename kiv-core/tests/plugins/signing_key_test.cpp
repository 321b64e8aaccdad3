// The key that extensions are verified against: a build without one refuses them all.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "kiv-core/src/plugins/signing_key.h"

namespace kiv::testing {
namespace {

TEST(ExtensionSigningKey, ReadFromTheBuiltInTextOrRefused) {
    std::ifstream file(std::string(KIV_SOURCE_DIR) + "/lib/minisign/tests/fixtures/test-only.pub");
    const std::string pub_file{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto key = signing_key_from_text(pub_file);
    ASSERT_TRUE(key) << key.error().message;
    // Dropping everything up to the first line break leaves the key text alone, which must give
    // the same key: the leading comment line is optional.
    EXPECT_EQ(signing_key_from_text(pub_file.substr(pub_file.find('\n') + 1)), *key);

    // No key at all gets a message about the build, while text that is present but malformed, like
    // `RWQ` below, gets the decoder's own error.
    EXPECT_EQ(
        signing_key_from_text("").error().message,
        "this kiv was built without an extension signing key (KIV_EXTENSION_SIGNING_KEY), so it installs "
        "no extensions");
    EXPECT_EQ(signing_key_from_text("RWQ").error().message, "Invalid encoding in minisign data");
}

}  // namespace
}  // namespace kiv::testing
