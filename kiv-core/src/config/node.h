#pragma once
// The located node tree of a configuration file, read from YAML text, and its JSON form.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lib/yaml/node.h"

namespace kiv {

// One node: null, boolean, signed or unsigned integer, float, string, list or map, with its
// 1-based line and column (0 = unknown). `text` keeps a plain scalar as it was written.
using Raw = yaml::Node;
using RawKind = yaml::Kind;
// A map key: its text as written and its line.
using KeyRaw = yaml::Key;
using RawEntry = yaml::Entry;

struct YamlError {
    std::optional<std::uint64_t> line;  // absent when the reader gave no position
    std::string message;                // one line, without the reader's position

    bool operator==(const YamlError&) const = default;
};

// Reads one YAML text. A text that is empty or only white space, or holds only comments, gives a
// null root at line 0. Root keys that begin with `x-` are dropped after reading, so they can hold
// anchors for the rest of the text. Callable from any thread.
std::expected<Raw, YamlError> parse_yaml_node(std::string_view text);

// Drops the root map's entries whose key begins with `x-` (exactly: `X-` stays), keeping order.
void filter_node_entries(Raw& root);

// How a JSON value shows a float that JSON cannot hold.
enum class NonFiniteFloats : std::uint8_t { as_text, as_null };

// Map order kept; a key given twice keeps its first position and its last value; infinite and
// NaN floats become "inf", "-inf" and "NaN" (or null, as free-form values want them).
nlohmann::ordered_json node_to_json(const Raw& node, NonFiniteFloats non_finite = NonFiniteFloats::as_text);

}  // namespace kiv
