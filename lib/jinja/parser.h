#pragma once
// Compiles template text into its syntax tree.

#include <memory>
#include <string>
#include <string_view>

#include "lib/jinja/compiled.h"

namespace jinja {

// Compiles `prefix` (which may be null) followed by `source`, as if they were one text. The
// compiled template holds both, its text nodes pointing into them. Syntax errors carry the
// template's name and the 1-based line.
Result<std::shared_ptr<const Template::Compiled>> parse_template(std::string name,
                                                                 std::shared_ptr<const std::string> prefix,
                                                                 std::shared_ptr<const std::string> source,
                                                                 const Settings& settings);

}  // namespace jinja
