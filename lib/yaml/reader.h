#pragma once
// Reads one YAML document into a node tree, over libyaml's event parser. Duplicate keys, merge
// keys, aliases, scalar resolution and every limit are this reader's own.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "lib/yaml/node.h"

namespace yaml {

// The bounds that keep a hostile text from exhausting time or memory.
struct Limits {
    std::uint32_t depth = 64;          // nested lists and maps
    std::uint64_t nodes = 250'000;     // value nodes, aliases expanded
    std::uint64_t events = 1'000'000;  // parser events
    std::uint64_t scalar_bytes = 67'108'864;
    std::uint64_t comment_bytes = 67'108'864;
    std::uint64_t merge_keys = 10'000;
    std::uint64_t anchors = 50'000;
    std::uint64_t aliases = 50'000;
    std::uint64_t replayed_events = 1'000'000;  // what expanding aliases may copy in total
    std::uint32_t expansion_nesting = 64;       // aliases expanded inside one another
};

struct Error {
    std::string message;       // without a position and without any excerpt of the text
    std::uint64_t line = 0;    // 1-based; 0 = unknown
    std::uint64_t column = 0;  // 1-based; 0 = unknown

    // "{message} at line {line}, column {column}", or the message alone without a position.
    std::string text() const;
};

// Reads exactly one document from UTF-8 text (a UTF-8 byte-order mark at the start is skipped).
// A text without any document (empty, or only comments) gives a null node at line 0.
std::expected<Node, Error> parse(std::string_view text, const Limits& limits = {});

}  // namespace yaml
