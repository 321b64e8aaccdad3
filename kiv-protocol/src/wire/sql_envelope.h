#pragma once
// The envelope of an `execute` or `check` request in the one form the host writes it,
// `{"id":1,"type":"execute","sql":"…","row_limit":5}`, read without the JSON parser: the parser
// grows its own copy of a string and then copies it into the value, so a statement of hundreds of
// megabytes would be held four times over while its frame is read.

#include <optional>
#include <string_view>

#include "kiv-protocol/src/wire/json_text.h"

namespace kiv {

// The value that parsing `body` gives, when the body is exactly of that form (a number of no
// more than 64 bits without leading zeros, no white space, a string without raw control
// characters, of valid UTF-8, whose escapes stand for no surrogate); none for any other body,
// which the JSON parser then reads.
std::optional<Json> read_sql_envelope(std::string_view body);

}  // namespace kiv
