/*
 * Writes a JSON tree as compact text by recursion, appending to one string. Objects and arrays are
 * walked here instead of being handed whole to the library, so that floats at any depth go through
 * float_json_text.
 */
#include "kiv-protocol/src/wire/json_text.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace kiv {

namespace {

// The library does the quoting and escaping. With the replace handler, invalid UTF-8 becomes the
// replacement character instead of raising an exception.
void append_string(std::string& out, const std::string& text) {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string float_json_text(double value) {
    if (!std::isfinite(value)) return "null";
    // The shortest form of a double needs at most 24 characters, as in -1.7976931348623157e+308,
    // so the conversion fits.
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    // to_chars adds no terminator, hence the end pointer. 1.0 arrives as "1" and gains ".0"; 1e+30
    // already has an "e".
    std::string text(buffer, end);
    // A whole number still reads as a float.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

void append_json_text(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_string(out, key);
                out += ':';
                append_json_text(out, member);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                append_json_text(out, item);
            }
            out += ']';
            return;
        }
        case Json::value_t::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::number_float:
            out += float_json_text(value.get<double>());
            return;
        default:
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
    }
}

std::string json_text(const Json& value) {
    std::string out;
    append_json_text(out, value);
    return out;
}

}  // namespace kiv
