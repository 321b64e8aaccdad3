#pragma once
// The node tree a YAML text is read into: every node keeps its kind, its value, the text it was
// written as, and its 1-based line and column (0 = unknown).

#include <cstdint>
#include <string>
#include <utility>

#include "lib/yaml/shared_vector.h"

namespace yaml {

enum class Kind : std::uint8_t {
    null,
    boolean,
    signed_integer,
    unsigned_integer,
    floating,
    string,
    list,
    map,
};

struct Entry;

struct Node {
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t signed_integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0;
    // A string's value; for any other scalar the plain text it was resolved from, so that a
    // reader wanting text can keep `0123` or `1.10` exactly as written.
    std::string text;
    // Shared with the other places an alias repeats them; changing them copies them first.
    SharedVector<Node> items;
    SharedVector<Entry> entries;
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    bool is_scalar() const { return kind != Kind::list && kind != Kind::map; }
};

struct Key {
    std::string text;
    std::uint64_t line = 0;
};

struct Entry {
    Key key;
    Node value;
};

// For writers that build a tree: an empty map, and an entry added at its end.
inline Node map_node() {
    Node node;
    node.kind = Kind::map;
    return node;
}
inline void add_entry(Node& map, std::string key, Node value) {
    map.entries.push_back(Entry{Key{std::move(key), 0}, std::move(value)});
}

}  // namespace yaml
