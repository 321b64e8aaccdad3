#pragma once
// Compact JSON text whose floats are written in the shortest form that reads back to the same
// value (1.0 keeps its ".0"); the JSON library's own writer is sometimes a digit longer.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

using Json = nlohmann::ordered_json;

std::string float_json_text(double value);

// No spaces or line breaks; keys in their stored order; non-finite floats as null.
void append_json_text(std::string& out, const Json& value);
std::string json_text(const Json& value);

}  // namespace kiv
