#include "lib/http/url.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpUrl, FindsTheHostAsTheTransferReadsIt) {
    struct Case {
        const char* url;
        std::optional<std::string_view> host;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/a", "127.0.0.1"},
        {"https://user:pass@Example.org/x?y#z", "Example.org"},
        {"http://evil.org@127.0.0.1/", "127.0.0.1"},
        {"http://127.0.0.1@evil.org/", "evil.org"},
        {"http://[::1]:99/p", "[::1]"},
        {"http://[::1]x/p", std::nullopt},
        {"http://localhost?q=@x", "localhost"},
        {"http://evil.org\\@127.0.0.1/", std::nullopt},
        {"http://127.0.0.1 .evil.org/", std::nullopt},
        {"/a/b", std::nullopt},
        {"://x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(http::url_host(c.url), c.host) << c.url;
}

TEST(HttpUrl, LoopbackHostsAreThisMachineAlone) {
    for (const char* host : {"localhost", "LocalHost", "[::1]", "127.0.0.1", "127.255.0.9"})
        EXPECT_TRUE(http::is_loopback_host(host)) << host;
    for (const char* host :
         {"", "localhost.", "128.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.256", "127.0.0.01x", "127.1",
          "0127.0.0.1", "[::2]", "::1", "localhost.evil.org", "127.0.0.1.nip.io"})
        EXPECT_FALSE(http::is_loopback_host(host)) << host;
}

TEST(HttpUrl, MessagesShowNeitherUserInformationNorQuery) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://host/p", "https://host/p"},
        {"https://user:token@host/p", "https://*****@host/p"},
        {"https://a@b@host:1/p?token=x&y=z#frag", "https://*****@host:1/p?*****#frag"},
        {"https://host?x", "https://host?*****"},
        {"https://host/p?", "https://host/p?"},
        {"https://host/p#a?b", "https://host/p#a?b"},
        {"/local/path?x", "/local/path?x"},
    };
    for (const Case& c : cases) EXPECT_EQ(http::masked_url(c.url), c.shown) << c.url;
}

}  // namespace
