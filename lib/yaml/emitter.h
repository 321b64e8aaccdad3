#pragma once
// Writes a node tree as block-style YAML whose every text reads back unchanged, with this
// library's reader and with the YAML 1.1 and 1.2 resolvers of other tools alike.

#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/yaml/node.h"

namespace yaml {

// Whether the text can stand unquoted: not empty, no blank at either end, only printable
// characters, no indicator first, no `: ` or ` #` inside and no `:` last, and nothing that any
// resolver reads as a null, a boolean (`yes`, `on` and `y` included), a number (`1.0`, `0x1F`,
// `1_000`, `07:00`), a timestamp (`2024-01-01`) or a merge or value key.
bool is_plain_safe(std::string_view text);

// The text plain when it is safe, else double-quoted with `\"`, `\\`, `\n`, `\t` and `\xNN` or
// `\uNNNN` escapes for the other characters that can't stand as they are. Refuses text that
// isn't UTF-8, which no escape of YAML can carry.
base::Result<std::string> scalar_text(std::string_view text);

// The document for the node, ending with a line break: a map writes one `key: value` line per
// entry with nested maps and lists two spaces further in; list items stand at the indentation of
// their key, as `- item`; an empty map is `{}` and an empty list `[]`. A whole number is written
// as its decimal digits, so it reads back as that number; every other scalar as the text it holds
// (`Node::text`), through `scalar_text`.
base::Result<std::string> emit_block(const Node& node);

}  // namespace yaml
