#pragma once
// What compiling a template produces: its syntax tree, its name and its escape mode.

#include <string>

#include "lib/jinja/ast.h"
#include "lib/jinja/environment.h"

namespace jinja {

struct Template::Compiled {
    std::string name;
    std::string escape_mode;
    Body body;
    Scope scope;  // of the top level
};

}  // namespace jinja
