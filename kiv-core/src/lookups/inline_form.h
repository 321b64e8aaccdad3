#pragma once
// Which SQL a lookup is inlined as: the standard form, or SQLite's own.

#include <string_view>

namespace kiv {

enum class InlineForm { standard, sqlite };

// The form a connection type's engine reads; the standard one for a type not known.
InlineForm inline_form_of(std::string_view connection_type);

}  // namespace kiv
