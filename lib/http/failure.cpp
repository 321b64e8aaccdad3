/*
 * Turns libcurl's result codes into a cause text and a verdict on whether a retry may help; codes
 * without a case of their own count as final.
 */
#include "lib/http/failure.h"

#include <curl/curl.h>
#include <fmt/format.h>

namespace http {

std::string no_answer_cause(std::chrono::seconds limit) {
    return fmt::format("no answer for {}s", limit.count());
}

Failure classify_curl_failure(int code, std::string_view description, std::chrono::seconds head_limit) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return {true, no_answer_cause(head_limit)};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {true, "host not found"};
        case CURLE_COULDNT_CONNECT:
            return {true, "connection failed"};
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            // The description is kept because one prefix stands for several codes, which the text
            // could not tell apart otherwise.
            return {true, fmt::format("io: {}", description)};
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return {true, fmt::format("protocol: {}", description)};
        default:
            return {false, std::string(description)};
    }
}

}  // namespace http
