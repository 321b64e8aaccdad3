/*
 * Writes a relation as dotted SQL text. Each part goes through quote_part with its own flag, so
 * quoted and bare parts can stand side by side.
 */
#include "kiv-core/src/render/source_relation.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv {

std::string quote_part(std::string_view part, const std::optional<std::string>& quote, bool flag) {
    // The empty quote must leave here: in the loop below it would match at every position and move
    // `at` by nothing, without end.
    if (!flag || !quote || quote->empty()) return std::string(part);
    std::string out = *quote;
    for (std::size_t at = 0; at < part.size();) {
        // Compares the whole quote text, which may be longer than one character. With the quote
        // `\"`, the part `a\"b` becomes `\"a\"\"b\"`.
        if (part.compare(at, quote->size(), *quote) == 0) {
            out += *quote;
            out += *quote;
            at += quote->size();
        } else {
            out += part[at++];
        }
    }
    out += *quote;
    return out;
}

std::string quote_relation(const SourceRelation& relation, const std::optional<std::string>& quote) {
    std::vector<std::string> parts;
    if (relation.database) parts.push_back(quote_part(*relation.database, quote, relation.quoting.database));
    parts.push_back(quote_part(relation.schema, quote, relation.quoting.schema));
    parts.push_back(quote_part(relation.identifier, quote, relation.quoting.identifier));
    return fmt::format("{}", fmt::join(parts, "."));
}

}  // namespace kiv
