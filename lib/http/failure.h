#pragma once
// How a transfer failed: the cause as one text, and whether another attempt may go better.

#include <chrono>
#include <string>
#include <string_view>

namespace http {

struct Failure {
    bool transient = false;
    std::string cause;

    bool operator==(const Failure&) const = default;
};

// libcurl's result (a CURLcode) of a transfer that failed before the response head was complete, with its
// one-line description. The network's own troubles are transient: "no answer for {head_limit}s"
// (connecting or waiting for the head took too long), "host not found", "connection failed",
// "io: {description}" and "protocol: {description}" (a malformed or missing response). Every
// other failure (a bad address, TLS and certificates, proxies, a head that can't be sent) is
// final and named by the description.
Failure classify_curl_failure(int code, std::string_view description, std::chrono::seconds head_limit);

// "no answer for {}s"
std::string no_answer_cause(std::chrono::seconds limit);

}  // namespace http
