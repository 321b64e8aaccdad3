#pragma once
// Shared helpers of the document reader tests: parse a text, describe what a reader made of it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kiv-core/src/config/describe.h"
#include "kiv-core/src/config/node.h"

namespace kiv::testing {

inline Raw parsed(std::string_view text) {
    auto node = parse_yaml_node(text);
    EXPECT_TRUE(node) << text;
    return node ? std::move(*node) : Raw{};
}

struct ReaderCase {
    std::string_view yaml;
    std::string_view expected;
};

// Checks each case: the description of `read(parsed(yaml))` equals `expected`.
template <typename Read, std::size_t N>
void check_cases(const ReaderCase (&cases)[N], Read read) {
    for (const ReaderCase& c : cases) {
        const Raw root = parsed(c.yaml);
        EXPECT_EQ(describe(read(root)), c.expected) << c.yaml;
    }
}

// A reader of a value, applied to the value of the document's first key with that key's line.
template <typename Read>
auto first_entry(Read read) {
    return [read](const Raw& root) {
        const RawEntry& entry = root.entries.at(0);
        return read(entry.value, entry.key.line);
    };
}

}  // namespace kiv::testing
