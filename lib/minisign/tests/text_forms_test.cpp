#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "lib/minisign/public_key.h"
#include "lib/minisign/tests/test_signer.h"
#include "lib/minisign/verify.h"

namespace {

using minisign::Failure;

std::string read_fixture(std::string_view name) {
    std::ifstream file(minisign_test::fixture_path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no `" << from << "` in the text";
    return text.replace(at, from.size(), to);
}

TEST(MinisignPublicKeyText, AcceptedForms) {
    const minisign::PublicKey expected = minisign_test::fixture_key_pair().public_key;
    const std::string file = read_fixture("test-only.pub");  // as minisign wrote it
    const std::string line = minisign_test::public_key_base64(expected);
    ASSERT_NE(file.find("\n" + line + "\n"), std::string::npos);

    for (const std::string& text : {file, line, line + "\n", "untrusted comment: k\r\n" + line + "\r\n",
                                    "untrusted comment:\n" + line}) {
        EXPECT_EQ(minisign::parse_public_key(text), expected) << text;
    }
}

TEST(MinisignPublicKeyText, RefusedForms) {
    const std::string line = minisign_test::public_key_base64(minisign_test::fixture_key_pair().public_key);
    ASSERT_EQ(line.size(), 56u);
    struct Case {
        std::string text;
        Failure failure;
    };
    const Case cases[] = {
        {"", Failure::MalformedKey},
        {"\n", Failure::MalformedKey},
        {"untrusted comment: a key\n", Failure::MalformedKey},
        {"a key\n" + line + "\n", Failure::MalformedKey},
        {"untrusted comment: a\nuntrusted comment: b\n" + line + "\n", Failure::MalformedKey},
        {line + "\n\n", Failure::MalformedKey},
        {line.substr(0, 52), Failure::MalformedKey},
        {line + "AAAA", Failure::MalformedKey},
        {line + " ", Failure::MalformedKey},
        {" " + line, Failure::MalformedKey},
        {replaced(line, line.substr(10, 1), "*"), Failure::MalformedKey},
        {replaced(line, line.substr(10, 1), "-"), Failure::MalformedKey},  // the URL-safe alphabet
        // The first bytes read "ED", the prehashed signature's tag, where a key has "Ed".
        {replaced(line, "RW", "RU"), Failure::UnknownAlgorithm},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minisign::parse_public_key(c.text), std::unexpected(c.failure)) << c.text;
}

TEST(MinisignSignatureText, AcceptedAndRefusedForms) {
    const minisign_test::KeyPair keys = minisign_test::fixture_key_pair();
    const std::string good = minisign_test::sign(keys, "x", {.trusted_comment = "file:x"});
    const auto verify = [&](const std::string& text) { return minisign::verify(keys.public_key, text, "x"); };
    const std::size_t second = good.find('\n') + 1;
    const std::size_t third = good.find('\n', second) + 1;
    const std::string signature_line = good.substr(second, third - second - 1);
    const std::string global_line = good.substr(good.rfind('\n', good.size() - 2) + 1);

    std::string crlf;
    for (char c : good) c == '\n' ? crlf += "\r\n" : crlf += c;
    for (const std::string& text : {good, good.substr(0, good.size() - 1), crlf}) {
        EXPECT_EQ(verify(text), "file:x") << text;
    }

    const std::string refused[] = {
        "",
        good.substr(0, good.size() - global_line.size()),  // no global signature
        good + "\n",
        good + "untrusted comment: more\n",
        replaced(good, "untrusted comment:", "comment:"),
        replaced(good, "\ntrusted comment: ", "\ntrusted comment:"),
        replaced(good, "\ntrusted comment: ", "\nTrusted comment: "),
        replaced(good, signature_line, signature_line.substr(0, signature_line.size() - 4)),
        replaced(good, signature_line, signature_line + "AAAA"),
        replaced(good, signature_line, signature_line + " "),
        replaced(good, signature_line, "RU" + std::string(signature_line.size() - 2, '!')),
        replaced(good, global_line, global_line.substr(0, 84) + "\n"),
        replaced(good, global_line, "AAAA" + global_line),
    };
    for (const std::string& text : refused) {
        EXPECT_EQ(verify(text), std::unexpected(Failure::MalformedSignature)) << text;
    }
}

}  // namespace
