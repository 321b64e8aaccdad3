#pragma once
// Texts placed into the catalogue reader's SQL, written so that the database reads them back
// exactly whatever they hold: as hex digits where the dialect can decode them, else quoted.

#include <span>
#include <string>
#include <string_view>

namespace kiv {

struct DialectPolicy;

// Appends the two-digit lower-case hex form of each byte.
void push_hex_bytes(std::string& out, std::span<const char> bytes);

// The policy's hex literal template filled with the text's UTF-8 bytes, or, without one, the
// text in single quotes with every single quote doubled.
std::string render_string_literal(const DialectPolicy& policy, std::string_view text);

// "{column}={literal}" under `lower_unless_quoted`, else "lower({column})=lower({literal})".
std::string catalogue_condition(const DialectPolicy& policy, std::string_view column, std::string_view text);

}  // namespace kiv
