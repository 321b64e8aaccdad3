#pragma once
// Splits a template into data and the tokens of its tags, applying whitespace control,
// comments and raw blocks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/jinja/error.h"

namespace jinja {

struct Settings;

enum class Tok : std::uint8_t {
    data,
    var_begin,
    var_end,
    block_begin,
    block_end,
    name,
    string,
    integer,
    floating,
    op,
    eof,
};

struct Token {
    Tok type;
    std::string text;  // data, names, operators and decoded strings; digits of numbers
    std::uint32_t line;
};

Result<std::vector<Token>> tokenize(std::string_view source, const Settings& settings);

}  // namespace jinja
