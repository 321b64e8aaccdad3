#pragma once
// What compiling a template produces: its syntax tree, its name and its escape mode.

#include <memory>
#include <string>

#include "lib/jinja/ast.h"
#include "lib/jinja/environment.h"

namespace jinja {

struct Template::Compiled {
    std::string name;
    std::string escape_mode;
    // The texts that the tree's text nodes are parts of: the source, and the prefix compiled in
    // front of it when it has one. Held, never copied, for as long as the tree.
    std::shared_ptr<const std::string> prefix;
    std::shared_ptr<const std::string> source;
    Body body;
    Scope scope;  // of the top level
};

}  // namespace jinja
