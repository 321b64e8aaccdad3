#pragma once
// Strings in double quotes with their special characters escaped, for the debug form of values
// and for `tojson`.

#include <cstdint>
#include <string>
#include <string_view>

namespace jinja {

enum class Quoting : std::uint8_t {
    debug,  // control characters and DEL as `\xNN`
    json,   // `\b`, `\f`, other control characters as `\u00NN`; `<`, `>`, `&`, `'` as `\u00NN` too,
            // so that the text is safe inside HTML; characters outside ASCII as `\uXXXX`
};

// Both modes escape `"`, `\`, LF, CR and TAB as `\"`, `\\`, `\n`, `\r`, `\t`.
void write_quoted(std::string& out, std::string_view s, Quoting mode);

}  // namespace jinja
