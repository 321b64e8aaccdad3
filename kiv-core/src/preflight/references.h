#pragma once
// Names that a template text reads, found by their spelling inside its tags; nothing is
// evaluated. Results come in order of position.

#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/preflight/findings.h"

namespace kiv {

// `var('a')` and `env_var("A", default)` with a literal name; the line is the function's.
std::vector<VarReference> find_var_references(std::string_view text);
// `ref('a')` with one literal argument and nothing else; the line is the name's.
std::vector<NameAtLine> find_ref_targets(std::string_view text);
// The names called as functions (not as methods), duplicates kept.
std::vector<std::string> find_called_functions(std::string_view text);
// `object.attr` and `object['key']` for the given object; the line is the attribute's or key's.
std::vector<NameAtLine> find_attribute_refs(std::string_view text, std::string_view object);
// `{% macro name(...) %}body{% endmacro %}` blocks over the whole text, in or out of tags.
std::vector<MacroBlock> find_macro_blocks(std::string_view text);

}  // namespace kiv
