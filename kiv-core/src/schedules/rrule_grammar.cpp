/*
 * Cleans, validates and splits the text of recurrence rules. Whether a rule or a number list is
 * valid is decided by lib/recur, and the functions here turn its answer into an optional message,
 * where nullopt means accepted. Splitting makes no such judgement, so expand_rrule validates a
 * rule before it uses the parts.
 */
#include "kiv-core/src/schedules/rrule_grammar.h"

#include <fmt/format.h>

#include "lib/recur/rrule.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

// Changes only a to z, so the result doesn't depend on the locale and other bytes pass through as
// they are.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

// The result is a view, so the caller's text must outlive it. Trimming comes first, or white space
// before "RRULE:" would hide the prefix.
std::string_view rrule_body(std::string_view rule) {
    std::string_view body = text::trim_white_space(rule);
    if (body.starts_with("RRULE:")) body.remove_prefix(6);
    return body;
}

std::optional<std::string> validate_rrule(std::string_view rule) {
    const auto read = recur::read_rrule(rrule_body(rule));
    if (read) return std::nullopt;
    return fmt::format("invalid rrule `{}`: {}", rule, read.error().message);
}

std::vector<RrulePart> split_rrule_parts(std::string_view body) {
    std::vector<RrulePart> parts;
    std::size_t pos = 0;
    // With `<=`, an empty body or a closing `;` yields one last empty piece, which is dropped for
    // having no `=`. After the last piece, pos becomes size + 1, which ends the loop.
    while (pos <= body.size()) {
        const std::size_t semicolon = body.find(';', pos);
        const std::string_view piece = body.substr(pos, semicolon == body.npos ? body.npos : semicolon - pos);
        pos = semicolon == body.npos ? body.size() + 1 : semicolon + 1;
        const std::size_t equals = piece.find('=');
        if (equals == piece.npos) continue;
        parts.push_back(
            RrulePart{upper_ascii(piece.substr(0, equals)), upper_ascii(piece.substr(equals + 1))});
    }
    return parts;
}

// The pointer leads into `parts` and is valid only while that vector lives unchanged. The
// comparison is exact, so `key` must be given in upper case.
const std::string* first_rrule_value(const std::vector<RrulePart>& parts, std::string_view key) {
    for (const RrulePart& part : parts) {
        if (part.key == key) return &part.value;
    }
    return nullptr;
}

std::optional<std::string> parse_rrule_number_list(std::string_view value, std::string_view key, int smallest,
                                                   int largest, bool negatives) {
    const auto read =
        recur::read_rrule_numbers(key, value, recur::NumberBounds{smallest, largest, negatives});
    if (read) return std::nullopt;
    return read.error().message;
}

}  // namespace kiv
