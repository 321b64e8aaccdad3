#pragma once
// How many records carry exactly a name, for finding names that occur more than once.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace kiv {

template <typename Records>
std::size_t count_named(const Records& records, std::string_view name) {
    return static_cast<std::size_t>(std::count_if(std::begin(records), std::end(records),
                                                  [&](const auto& record) { return record.name == name; }));
}

}  // namespace kiv
