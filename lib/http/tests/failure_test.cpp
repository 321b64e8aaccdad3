#include "lib/http/failure.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// Connecting can't be made to time out, nor a name to be unknown, reliably on the loopback
// interface: the classification is checked on libcurl's results directly.
TEST(HttpFailure, TheNetworksTroublesAreWorthAnotherAttempt) {
    struct Case {
        CURLcode code;
        http::Failure failure;
    };
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, {true, "no answer for 7s"}},
        {CURLE_COULDNT_RESOLVE_HOST, {true, "host not found"}},
        {CURLE_COULDNT_CONNECT, {true, "connection failed"}},
        {CURLE_RECV_ERROR, {true, "io: what libcurl says"}},
        {CURLE_SEND_ERROR, {true, "io: what libcurl says"}},
        {CURLE_GOT_NOTHING, {true, "protocol: what libcurl says"}},
        {CURLE_WEIRD_SERVER_REPLY, {true, "protocol: what libcurl says"}},
        {CURLE_PEER_FAILED_VERIFICATION, {false, "what libcurl says"}},
        {CURLE_SSL_CONNECT_ERROR, {false, "what libcurl says"}},
        {CURLE_COULDNT_RESOLVE_PROXY, {false, "what libcurl says"}},
        {CURLE_URL_MALFORMAT, {false, "what libcurl says"}},
        {CURLE_BAD_CONTENT_ENCODING, {false, "what libcurl says"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http::classify_curl_failure(c.code, "what libcurl says", std::chrono::seconds(7)),
                  c.failure)
            << c.code;
}

}  // namespace
