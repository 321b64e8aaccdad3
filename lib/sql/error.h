#pragma once
// A syntax error with the place in the text where reading stopped.

#include <cstddef>
#include <string>
#include <string_view>

namespace sql {

struct SyntaxError {
    std::string message;     // "line 1, column 8: expected ..."
    std::size_t offset = 0;  // byte offset in the text
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based, in characters

    bool operator==(const SyntaxError&) const = default;
};

// The error for `what` at byte `offset` of `text`, with its line and column in the message.
SyntaxError syntax_error_at(std::string_view text, std::size_t offset, std::string_view what);

}  // namespace sql
