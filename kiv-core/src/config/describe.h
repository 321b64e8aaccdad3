/*
 * Builds the text by nesting: each wrapper template adds its own marks and passes the inner value
 * to the overload for that type. An optional of a located loose value thus goes through three
 * templates before the value itself is printed.
 */
#pragma once
// One canonical line for any read field state, so that a test case of a reader is one line:
// a kept error is `error:{message}|{found}|{line}`, a failed strict read `fail:{message}@{line}`,
// a located value `{value}@{line}:{column}`, an absent optional `absent`, a text in JSON quotes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/de.h"

namespace kiv {

// Dumping as JSON escapes quotes and line breaks, which keeps the result on one line. The library
// throws on text that is not valid UTF-8.
inline std::string describe(const std::string& text) { return nlohmann::ordered_json(text).dump(); }
// A bare string literal passed to describe would land here, because pointer to bool is preferred
// over building a std::string.
inline std::string describe(bool value) { return value ? "true" : "false"; }
inline std::string describe(std::uint64_t value) { return std::to_string(value); }
inline std::string describe(std::uint32_t value) { return std::to_string(value); }
inline std::string describe(const nlohmann::ordered_json& value) { return value.dump(); }
inline std::string describe(const Position& position) {
    return std::string("@")
        .append(std::to_string(position.line))
        .append(":")
        .append(std::to_string(position.column));
}
inline std::string describe(const CapturedKey& key) { return key.text + "@" + std::to_string(key.line); }
inline std::string describe(const KeptError& error) {
    return "error:" + error.message + "|" + std::string(error.found) + "|" + std::to_string(error.line);
}
// Without a line the `@` part is left out, giving just `fail:{message}`.
inline std::string describe(const NodeError& error) {
    std::string text = "fail:" + error.message;
    if (error.line) text.append("@").append(std::to_string(*error.line));
    return text;
}

// Declared before the bodies so that wrappers can nest in either order. For an optional of a
// vector of strings, argument-dependent lookup searches only std, so the vector overload must
// already be visible where the optional one is defined.
template <typename T>
std::string describe(const std::optional<T>& value);
template <typename T>
std::string describe(const std::vector<T>& items);
template <typename T>
std::string describe(const Loose<T>& value);
template <typename T>
std::string describe(const NodeResult<T>& value);
template <typename T>
std::string describe(const Located<T>& value);
template <typename T>
std::string describe(const Named<T>& value);
template <typename A, typename B>
std::string describe(const OneOf<A, B>& value);

template <typename T>
std::string describe(const std::optional<T>& value) {
    // Printed without quotes, so it differs from a present text "absent", which has them.
    return value ? describe(*value) : "absent";
}

template <typename T>
std::string describe(const std::vector<T>& items) {
    std::string text = "[";
    // The separator goes before each item but the first: two texts give `["a", "b"]`, an empty
    // list `[]`.
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + describe(items[i]);
    return text + "]";
}

template <typename T>
std::string describe(const Loose<T>& value) {
    return value ? describe(*value) : describe(value.error());
}

template <typename T>
std::string describe(const NodeResult<T>& value) {
    return value ? describe(*value) : describe(value.error());
}

template <typename T>
std::string describe(const Located<T>& value) {
    // The position follows a kept error as well, after the line that the error prints itself.
    return describe(value.value) + describe(Position{value.line, value.column});
}

template <typename T>
std::string describe(const Named<T>& value) {
    return value.name + "@" + std::to_string(value.line) + "=" + describe(value.value);
}

template <typename A, typename B>
std::string describe(const OneOf<A, B>& value) {
    // The alternative held is not marked in the output; only the form of the value shows it.
    return std::visit([](const auto& v) { return describe(v); }, value);
}

}  // namespace kiv
