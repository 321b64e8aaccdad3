/*
 * Checks that sending SQL text beside a request that lacks it puts the same bytes on the wire as
 * sending the request that holds it. Each variant is written to its own memory file and the
 * results are compared as strings. A failed send becomes a `failed: ` string, so the same
 * comparison also covers error messages.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kiv-protocol/src/wire/frames.h"
#include "kiv-protocol/src/wire/requests.h"
#include "kiv-protocol/tests/wire/fd_contents.h"

namespace kiv {
namespace {

// The bytes a writer leaves, or the failure's message.
template <typename Send>
std::string written(Send send) {
    int fd = ::memfd_create("sql-frame", 0);
    std::string out;
    {
        // The writer lives in an inner scope, so it is gone before the file is read; the duplicate
        // lets `fd` outlive it.
        BufferedWriter writer{os::Fd(::dup(fd))};
        auto sent = send(writer);
        if (!sent) out = "failed: " + sent.error().message;
    }
    // An empty string here means that the send did not fail.
    if (out.empty()) out = testing::fd_contents(fd);
    ::close(fd);
    return out;
}

// Every byte below 0x20, 0x7f, quotes and backslashes, and characters of two to four bytes.
std::string every_escape() {
    std::string text;
    // The control characters are pushed one by one because the first is NUL, which would end a
    // string literal.
    for (int c = 0; c < 0x20; ++c) text.push_back(static_cast<char>(c));
    return text + "\x7f \"quoted\" back\\slash \\n é ü 中文 😀 /";
}

TEST(SqlFrame, SameBytesAsTheRequestHoldingTheText) {
    const std::vector<std::string> texts = {
        "",
        "select 1",
        every_escape(),
        // Longer than the escaping buffer, with escapes of each length across its edges.
        std::string(40000, '"') + std::string(12000, '\x01') + std::string(100, 'x') + "é\n",
    };
    for (const std::string& sql : texts) {
        SCOPED_TRACE(sql.substr(0, 40));
        for (std::optional<std::uint64_t> id :
             {std::optional<std::uint64_t>(4), std::optional<std::uint64_t>()}) {
            // In each pair the first request holds the SQL and the second is the same request with
            // the text left empty.
            const std::vector<std::pair<PluginRequest, PluginRequest>> requests = {
                {request::Execute{.sql = sql, .row_limit = 101},
                 request::Execute{.sql = {}, .row_limit = 101}},
                {request::Execute{.sql = sql, .row_limit = {}}, request::Execute{}},
                {request::Check{.sql = sql}, request::Check{}},
            };
            for (const auto& [whole, without_text] : requests) {
                const std::string expected =
                    written([&](BufferedWriter& w) { return send_json_frame(w, id, whole); });
                // Without this check, two sends failing with the same message would pass as equal.
                EXPECT_FALSE(expected.starts_with("failed"));
                EXPECT_EQ(written([&](BufferedWriter& w) {
                              return send_json_frame_with_sql(w, id, without_text, sql);
                          }),
                          expected);
            }
        }
    }
}

TEST(SqlFrame, TextThatIsNotUtf8FailsAsTheRequestHoldingIt) {
    // A byte that can't occur in UTF-8, a character cut after its lead byte, and an encoded
    // surrogate, U+D800.
    for (std::string sql :
         {std::string("select '\xff'"), std::string("abc\xc3"), std::string("\xed\xa0\x80")}) {
        const std::string expected = written([&](BufferedWriter& w) {
            return send_json_frame(w, 1, request::Execute{.sql = sql, .row_limit = {}});
        });
        // This makes sure that the reference itself fails, so the comparison below is between two
        // failures.
        EXPECT_TRUE(expected.starts_with("failed: ")) << expected;
        EXPECT_EQ(written([&](BufferedWriter& w) {
                      return send_json_frame_with_sql(w, 1, request::Execute{}, sql);
                  }),
                  expected);
    }
}

}  // namespace
}  // namespace kiv
