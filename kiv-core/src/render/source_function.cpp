/*
 * Builds the template function that turns a source and a table name into relation text for SQL. A
 * call checks its arguments, resolves the pair, records the use, finds the quote text if some part
 * needs quoting, and then writes the relation and records it too. The scope and the quote answer
 * sit behind shared pointers, so copies of the function work on the same state. Failures after the
 * argument checks carry a prefix that names the call.
 */
#include "kiv-core/src/render/source_function.h"

#include <mutex>

#include <fmt/format.h>

#include "kiv-core/src/render/profile_provider.h"
#include "kiv-core/src/render/source_resolver.h"
#include "kiv-core/src/values/errors.h"

namespace kiv {
namespace {

using QuoteAnswer = base::Result<std::optional<std::string>>;

// Asked once per environment; an error is kept and given again to every later call.
struct QuoteCell {
    std::once_flag once;
    QuoteAnswer answer;
};

QuoteAnswer ask_quote(const SourceFunctionScope& scope) {
    // With no type or no provider there is nobody to ask. The caller gets here only when some part
    // is to be quoted, so a project without quoting renders without a connection.
    if (scope.connection_type.empty() || !scope.profiles) {
        return base::fail("no connection is known here to quote with");
    }
    auto quote = scope.profiles->identifier_quote_char(scope.connection_type);
    if (!quote) return base::fail(quote.error());
    return *quote;
}

bool any_quoting(const Quoting& quoting) { return quoting.database || quoting.schema || quoting.identifier; }

}  // namespace

jinja::Function source_function(SourceFunctionScope scope) {
    auto held = std::make_shared<const SourceFunctionScope>(std::move(scope));
    // Kept outside the lambda because a once_flag can't be copied, while a function object must
    // be.
    auto cell = std::make_shared<QuoteCell>();
    return [held, cell](jinja::State&, jinja::Arguments& args) -> jinja::Result<jinja::Value> {
        if (auto counted = args.check_count(2, 2, "source"); !counted)
            return std::unexpected(counted.error());
        if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
        auto source = jinja::to_text(args[0]);
        if (!source) return std::unexpected(source.error());
        auto table = jinja::to_text(args[1]);
        if (!table) return std::unexpected(table.error());
        const std::string prefix = fmt::format("`source('{}', '{}')`: ", *source, *table);
        if (!held->resolver) return invalid_operation(prefix + "the project declares no `sources:`");
        auto relation = held->resolver->resolve(*source, *table);
        if (!relation) return invalid_operation(prefix + relation.error().message);
        // Recorded as soon as the pair resolves, so a call that then fails for want of a quote
        // text still counts as a use. The rendered list below gets successful calls only.
        held->source_uses->with([&](auto& uses) { uses.emplace_back(*source, *table); });
        std::optional<std::string> quote;
        // In lenient mode, or with no part flagged, `quote` stays empty and quote_relation writes
        // the bare names without the provider being asked.
        if (!held->lenient && any_quoting(relation->quoting)) {
            std::call_once(cell->once, [&] { cell->answer = ask_quote(*held); });
            if (!cell->answer)
                return invalid_operation(prefix + "can't quote: " + cell->answer.error().message);
            // Two layers: the outer result says whether the question could be answered, the inner
            // optional whether the plugin reports a character at all.
            if (!*cell->answer) {
                return invalid_operation(prefix +
                                         fmt::format("`quoting` needs the identifier quote character, "
                                                     "but the `{0}` plugin doesn't report one; update "
                                                     "it (`kiv plugin update {0}`)",
                                                     held->connection_type));
            }
            quote = **cell->answer;
        }
        std::string text = quote_relation(*relation, quote);
        held->rendered_sources->with([&](auto& list) { list.push_back(RenderedSource{text, *relation}); });
        return jinja::Value(std::move(text));
    };
}

}  // namespace kiv
