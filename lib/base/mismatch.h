#pragma once
// The texts with which a reader of typed values refuses a value that does not fit its form. Each
// reader describes the value it found in its own words and passes that description in.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace base {

// "invalid type: {found}, expected {expected}"
inline std::string invalid_type_text(std::string_view found, std::string_view expected) {
    return std::string("invalid type: ").append(found).append(", expected ").append(expected);
}

// "invalid value: {found}, expected {expected}"
inline std::string invalid_value_text(std::string_view found, std::string_view expected) {
    return std::string("invalid value: ").append(found).append(", expected ").append(expected);
}

// "missing field `{key}`"
inline std::string missing_field_text(std::string_view key) {
    return std::string("missing field `").append(key).append("`");
}

// "duplicate field `{key}`"
inline std::string duplicate_field_text(std::string_view key) {
    return std::string("duplicate field `").append(key).append("`");
}

// "unknown field `{key}`, expected {expected}"
inline std::string unknown_field_text(std::string_view key, std::string_view expected) {
    return std::string("unknown field `").append(key).append("`, expected ").append(expected);
}

// "unknown variant `{word}`, expected {expected}"
inline std::string unknown_variant_text(std::string_view word, std::string_view expected) {
    return std::string("unknown variant `").append(word).append("`, expected ").append(expected);
}

// "invalid length {length}, expected {expected}"
inline std::string invalid_length_text(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// "one of `a`, `b`, `c`"
inline std::string one_of_text(std::span<const std::string_view> names) {
    std::string text = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text.append("`").append(names[i]).append("`");
    }
    return text;
}

}  // namespace base
