/*
 * Resolves a language tag to a row of a constant table of number conventions. find_locale brings
 * the tag to the table's spelling, tries language with region, then the language alone, and
 * otherwise fails with a message that lists the known languages. The row is returned by copy, and
 * its texts are views of constants, so the copy stays valid for the whole run.
 */
#include "kiv-core/src/values/locale.h"

#include <array>
#include <cctype>

#include <fmt/format.h>

namespace kiv::numbers {

namespace {

constexpr std::string_view nnbsp = "\u202F";
constexpr std::string_view apostrophe = "\u2019";

// Tags must be spelled with a lower-case language, a hyphen and an upper-case region, because
// find_locale builds that form and row_of compares exactly. The `en` row must stay first, since
// default_locale returns it by position.
constexpr std::array<Locale, 23> locales{{
    {"en", '.', ",", false, false, false},
    {"de", ',', ".", true, false, true},
    {"de-CH", '.', apostrophe, false, true, false},
    {"fr", ',', nnbsp, true, false, true},
    {"fr-CH", ',', nnbsp, true, false, true},
    {"it", ',', ".", true, false, false},
    {"it-CH", '.', apostrophe, false, true, false},
    {"es", ',', ".", true, false, true},
    {"es-MX", '.', ",", false, false, false},
    {"es-US", '.', ",", false, false, false},
    {"nl", ',', ".", false, true, false},
    {"pt", ',', nbsp, true, false, false},
    {"pt-BR", ',', ".", false, true, false},
    {"sv", ',', nbsp, true, false, true},
    {"da", ',', ".", true, false, true},
    {"nb", ',', nbsp, true, false, true},
    {"no", ',', nbsp, true, false, true},
    {"fi", ',', nbsp, true, false, true},
    {"pl", ',', nbsp, true, false, false},
    {"cs", ',', nbsp, true, false, true},
    {"ja", '.', ",", false, false, false},
    {"zh", '.', ",", false, false, false},
    {"ko", '.', ",", false, false, false},
}};

// Bytes from 0x80 up are refused before the test runs, so the C locale can't let a non-ASCII
// letter through.
bool all_of(std::string_view text, int (*test)(int)) {
    for (unsigned char c : text) {
        if (c >= 0x80 || !test(c)) return false;
    }
    return true;
}

std::string transformed(std::string_view text, int (*change)(int)) {
    std::string out(text);
    // The cast to unsigned char is required: the <cctype> functions are undefined for negative
    // char values.
    for (char& c : out) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return out;
}

const Locale* row_of(std::string_view tag) {
    for (const Locale& row : locales) {
        if (row.tag == tag) return &row;
    }
    return nullptr;
}

std::string unknown_locale(std::string_view tag) {
    std::string languages;
    for (const Locale& row : locales) {
        // Regional rows are left out so that the message names languages only.
        if (row.tag.find('-') != std::string_view::npos) continue;
        if (!languages.empty()) languages += ", ";
        languages += row.tag;
    }
    return fmt::format(
        "unknown locale `{}`; use a language KIV knows ({}), optionally with a "
        "region (`de-DE`)",
        tag, languages);
}

}  // namespace

base::Result<Locale> find_locale(std::string_view tag) {
    std::string text(tag);
    for (char& c : text) {
        if (c == '_') c = '-';
    }
    // Without a hyphen this is npos, and the language part is then the whole text.
    const std::size_t dash = text.find('-');
    const std::string_view whole(text);
    const std::string_view language_part = whole.substr(0, dash);
    if (language_part.size() < 2 || language_part.size() > 3 || !all_of(language_part, std::isalpha)) {
        return base::fail(unknown_locale(tag));
    }
    const std::string language = transformed(language_part, std::tolower);
    if (dash != std::string::npos) {
        const std::string_view region_part = whole.substr(dash + 1);
        // Only one region of two or three letters or digits is accepted, so `es-419` passes and
        // falls back to `es`, while `zh-Hant-TW` is an error.
        if (region_part.find('-') != std::string_view::npos || region_part.size() < 2 ||
            region_part.size() > 3 || !all_of(region_part, std::isalnum)) {
            return base::fail(unknown_locale(tag));
        }
        const std::string full = language + "-" + transformed(region_part, std::toupper);
        if (const Locale* row = row_of(full)) return *row;
    }
    // A well-formed region without its own row ends up here: `fr-CA` gets the `fr` row.
    if (const Locale* row = row_of(language)) return *row;
    return base::fail(unknown_locale(tag));
}

Locale default_locale() { return locales[0]; }

}  // namespace kiv::numbers
