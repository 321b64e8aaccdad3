#pragma once
// A relation or schema name of a catalogue request, read as SQL would read it and nothing more.

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace kiv {

struct DialectPolicy;

// The parts of a dotted name, each without its quotes; under `lower_unless_quoted` an unquoted
// part is folded to lower case. Anything beyond a plain name (a filter, an alias, a join, a
// function, a second statement, a string) is refused with a message naming the text.
base::Result<std::vector<std::string>> parse_relation_name(std::string_view text,
                                                           const DialectPolicy& policy);

}  // namespace kiv
