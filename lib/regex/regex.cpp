/*
 * Compiles patterns with PCRE2 and runs them over texts. A compiled pattern sits in a shared
 * `Code` that copies of a `Regex` hold together, while each call makes its own match data, so
 * matching changes no shared state. `for_each_match` walks a whole text and lends a `Match` to the
 * callback; `search` looks once, within limits, and reduces the engine's result to an `Outcome`.
 */
#include "lib/regex/regex.h"

#include <cstdio>
#include <cstdlib>

// Must come before the include: it makes the plain pcre2_ names mean the 8-bit library, whose
// sizes and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "lib/text/utf8.h"

namespace regex {

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// Invalid UTF-8 in a searched text is no error: it simply matches no character class. `$` is
// the end of the text only, so that an anchored pattern never lets a final line feed through.
constexpr std::uint32_t compile_options =
    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY;

std::string error_text(int error_code) {
    PCRE2_UCHAR buffer[256];
    // The length leaves out the closing zero; it is negative for an unknown code or a buffer that
    // is too small.
    const int length = pcre2_get_error_message(error_code, buffer, sizeof buffer);
    if (length < 0) return "invalid regular expression";
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Owns the engine's result block for one call; `data` is null when memory runs out. A copy would
// free the block twice.
struct MatchData {
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data;
};

PCRE2_SPTR subject(std::string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

}  // namespace

// Offsets lie in pairs, group n at 2n and 2n + 1. When `(a)|b` matches the b of "ab" they are 1,
// 2, unset, unset, so group 1 is absent, as is a number the pattern doesn't have.
std::optional<Span> Match::span(std::size_t group) const {
    if (group >= groups_ || offsets_[2 * group] == PCRE2_UNSET) return std::nullopt;
    return Span{offsets_[2 * group], offsets_[2 * group + 1]};
}

std::optional<std::string_view> Match::group(std::size_t group) const {
    const auto found = span(group);
    if (!found) return std::nullopt;
    return text_.substr(found->begin, found->end - found->begin);
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     compile_options, &error_code, &error_offset, nullptr);
    if (code == nullptr) return std::unexpected(error_text(error_code));
    auto owned = std::make_shared<Code>();
    owned->code = code;
    return Regex(std::move(owned));
}

Regex Regex::compile_fixed(std::string_view pattern) {
    auto compiled = compile(pattern);
    if (!compiled) {
        std::fprintf(stderr, "internal error: a built-in regular expression does not compile: %s\n",
                     compiled.error().c_str());
        std::abort();
    }
    // The program's own patterns run over every template text, so they are compiled to machine
    // code too (PCRE2 falls back to its interpreter where it can't). Users' patterns are not:
    // the machine code ignores the depth limit that bounds them.
    pcre2_jit_compile(compiled->code_->code, PCRE2_JIT_COMPLETE);
    return std::move(*compiled);
}

void Regex::for_each_match(std::string_view text, const std::function<void(const Match&)>& on_match) const {
    const MatchData match(code_->code);
    if (match.data == nullptr) return;
    const std::size_t groups = pcre2_get_ovector_count(match.data);
    std::size_t start = 0;
    while (start <= text.size()) {
        // The whole text goes in with a start offset, not a cut-off tail, so that `^` and
        // lookbehinds still see what comes before `start`.
        const int found = pcre2_match(code_->code, subject(text), text.size(), start, 0, match.data, nullptr);
        if (found < 0) return;
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match.data);
        // The offsets belong to `match` and the next round overwrites them, so a `Match` must not
        // outlive its callback.
        on_match(Match(text, offsets, groups));
        const std::size_t end = offsets[1];
        if (end > offsets[0]) {
            start = end;
        } else if (end < text.size()) {
            start = text::utf8_character_end(text, end);
        } else {
            return;
        }
    }
}

Outcome Regex::search(std::string_view text, const MatchLimits& limits) const {
    const MatchData match(code_->code);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    // Running out of memory counts as a limit reached; freeing a null context does nothing.
    if (match.data == nullptr || context == nullptr) {
        pcre2_match_context_free(context);
        return Outcome::limit_reached;
    }
    pcre2_set_match_limit(context, limits.match_limit);
    pcre2_set_depth_limit(context, limits.depth_limit);
    const int found = pcre2_match(code_->code, subject(text), text.size(), 0, 0, match.data, context);
    pcre2_match_context_free(context);
    if (found >= 0) return Outcome::matched;
    if (found == PCRE2_ERROR_NOMATCH) return Outcome::not_matched;
    return Outcome::limit_reached;
}

}  // namespace regex
