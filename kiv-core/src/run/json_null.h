#pragma once
// Records written with every member present: an absent value is written as null.

#include <optional>

#include <nlohmann/json.hpp>

namespace kiv {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

}  // namespace kiv
