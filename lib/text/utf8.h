#pragma once
// UTF-8 text: validation, decoding to code points and encoding back. A well-formed sequence has
// no overlong form, no surrogate and no code point above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The byte length of the well-formed sequence that starts at `at`, with its code point in
// `code_point`; 0 when the bytes there start none.
std::size_t decode_utf8_at(std::string_view text, std::size_t at, char32_t& code_point);

// Runs of ASCII are checked eight bytes at a time: this is on the path of every text that
// Arrow and YAML readers take in.
bool is_valid_utf8(std::string_view text);

// Well-formed UTF-8 without a NUL byte, which only text of another encoding holds: what the
// readers of text files (YAML, manifests) take as text.
bool is_utf8_text(std::string_view bytes);

// The text without a UTF-8 byte-order mark at its very start.
std::string_view skip_utf8_bom(std::string_view text);

// Each byte that starts no well-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string to_utf8_lossy(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

// A byte of the form 10xxxxxx, which continues a multi-byte sequence and so starts no character.
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the character that starts at `at` ends: at the next byte that is no continuation byte,
// or at the end of the text. For text that is valid, or to name a character in a message.
std::size_t utf8_character_end(std::string_view text, std::size_t at);
std::string encode_utf8(std::u32string_view text);

}  // namespace text
