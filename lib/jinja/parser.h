#pragma once
// Compiles template text into its syntax tree.

#include <memory>
#include <string>
#include <string_view>

#include "lib/jinja/compiled.h"

namespace jinja {

// Syntax errors carry the template's name and the 1-based line.
Result<std::shared_ptr<const Template::Compiled>> parse_template(std::string name, std::string_view source,
                                                                 const Settings& settings);

}  // namespace jinja
