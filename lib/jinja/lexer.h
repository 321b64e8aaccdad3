#pragma once
// Splits a template into data and the tokens of its tags, applying whitespace control,
// comments and raw blocks.

#include <cstdint>
#include <forward_list>
#include <optional>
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

// The operator of an op token, so that the parser tells operators apart by a number.
enum class Op : std::uint8_t {
    none,
    add,
    sub,
    mul,
    div,
    floordiv,
    mod,
    pow,
    tilde,
    lparen,
    rparen,
    lbracket,
    rbracket,
    lbrace,
    rbrace,
    assign,
    dot,
    colon,
    pipe,
    comma,
    lt,
    gt,
    eq,
    ne,
    le,
    ge,
};

// How an operator is written.
std::string_view spelling(Op op);

struct Token {
    Tok type;
    Op op;  // none unless type is op
    std::uint32_t line;
    // Data, names and operators as written; decoded strings; numbers as written, `_` included.
    std::string_view text;
};

struct Tokens {
    std::vector<Token> list;
    // The strings whose decoded text differs from the source: the tokens' text points here,
    // the other tokens' into the source.
    std::forward_list<std::string> decoded;
};

// The tokens refer to `source`, which must outlive them.
Result<Tokens> tokenize(std::string_view source, const Settings& settings);
// The tokens of `prefix` followed by `source`, as if they were one text, referring to both: the
// text after a prefix is not copied behind it. None when the prefix ends inside a tag or in
// data, where the two must be lexed as one text.
std::optional<Result<Tokens>> tokenize_after(std::string_view prefix, std::string_view source,
                                             const Settings& settings);

}  // namespace jinja
