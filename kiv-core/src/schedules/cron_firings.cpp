/*
 * Lists a cron expression's local firings by validating it, bringing it to one plain form,
 * compiling it and stepping from each firing to the next.
 */
#include "kiv-core/src/schedules/cron_firings.h"

#include <string>

#include <fmt/format.h>

#include "kiv-core/src/schedules/cron_grammar.h"
#include "lib/recur/cron.h"
#include "lib/text/white_space.h"

namespace kiv {

base::Result<std::vector<recur::LocalSeconds>> expand_cron(std::string_view expression,
                                                           recur::LocalSeconds lo, recur::LocalSeconds hi) {
    if (auto problem = validate_cron(expression)) return base::fail(std::move(*problem));
    std::string_view trimmed = text::trim_white_space(expression);
    // Macros are matched in lower case, so they must be replaced before the letters are
    // upper-cased.
    if (const auto macro = cron_macro_expression(trimmed)) trimmed = *macro;
    std::string text(trimmed);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const auto fields = recur::split_cron_fields(text);
    const bool star_day = fields.size() == 5 && (fields[2].starts_with('*') || fields[4].starts_with('*'));
    const auto cron =
        recur::compile_cron(text, star_day ? recur::CronDays::MatchBoth : recur::CronDays::MatchEither);
    if (!cron) return base::fail(fmt::format("can't expand cron `{}`: {}", text, cron.error().message));

    std::vector<recur::LocalSeconds> firings;
    recur::LocalSeconds from = lo;
    while (const auto next = recur::next_cron_time(*cron, from, hi)) {
        if (firings.size() == max_cron_firings)
            return base::fail(fmt::format("cron `{}` fires too often to list", text));
        firings.push_back(*next);
        // The search includes its start, so without the added second it would find the same firing
        // forever.
        from = *next + 1;
    }
    return firings;
}

}  // namespace kiv
