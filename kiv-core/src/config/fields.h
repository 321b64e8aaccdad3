#pragma once
// Field forms shared by the document readers: a key whose value is nothing counts as not given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/config/de.h"

namespace kiv {

// Not given, or the value with its key line and value column, or its kept error.
template <typename T>
using Given = std::optional<Located<Loose<T>>>;

// Not given, or the value or its kept error; no position.
template <typename T>
using Plain = std::optional<Loose<T>>;

template <typename Reader>
Given<read_type<Reader>> field_from_node(const Raw& node, std::uint64_t line, Reader read) {
    if (!given_flag(node)) return std::nullopt;
    return located_loose(node, line, read);
}

template <typename Reader>
Plain<read_type<Reader>> plain_from_node(const Raw& node, std::uint64_t line, Reader read) {
    if (!given_flag(node)) return std::nullopt;
    return loose(node, line, read);
}

// A list whose items that do not fit keep their own errors in place.
inline NodeResult<std::vector<Loose<std::string>>> loose_strings_from_node(const Raw& node,
                                                                           std::uint64_t line) {
    return loose_list_from_node(node, line, string_from_node);
}

// Any value as a free-form JSON value; never fails.
inline NodeResult<nlohmann::ordered_json> any_value_from_node(const Raw& node, std::uint64_t) {
    return deserialize_any_value(node);
}

inline NodeResult<std::vector<std::string>> strings_from_node(const Raw& node, std::uint64_t line) {
    return list_from_node(node, line, string_from_node);
}

}  // namespace kiv
