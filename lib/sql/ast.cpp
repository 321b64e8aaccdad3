/*
 * Joins the parts of a name as written, with full stops between them.
 */
#include "lib/sql/ast.h"

namespace sql {

std::string ObjectName::printed() const {
    std::string out;
    for (const Identifier& part : parts) {
        if (!out.empty()) out += '.';
        out += part.written;
    }
    return out;
}

}  // namespace sql
