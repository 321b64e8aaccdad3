/*
 * Builds the template functions that bring query rows, column lists and lookup tables into a
 * render. run_query and columns check their arguments, choose a connection by searching the SQL
 * for relations that were rendered earlier, and then ask the session. A relation therefore has to
 * be in `rendered_sources` before the call that mentions it. In lenient mode both return before
 * they choose a connection or need a session. columns also keeps its answers in a memo held by the
 * scope, while lookup takes its rows from the lookup state.
 */
#include "kiv-core/src/render/query_functions.h"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/lookups/lookup_table.h"
#include "kiv-core/src/render/lookup_state.h"
#include "kiv-core/src/render/render_session.h"
#include "kiv-core/src/results/query_result.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/sqlsplit/statements.h"
#include "kiv-core/src/values/errors.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

using jinja::Arguments;
using jinja::Result;
using jinja::Value;

// A character that would make the text around it one longer name.
bool continues_name(char32_t c) { return c == '.' || c == '_' || u_isalpha(c) || u_isdigit(c); }

// Steps back over continuation bytes to the lead byte of the character that ends at `at`, which
// must be above 0. For a two-byte letter in bytes 0 and 1 and `at` 2, decoding starts at 0.
// Undecodable bytes give U+FFFD, which is no letter or digit and so ends a name.
char32_t character_before(std::string_view text, std::size_t at) {
    std::size_t start = at;
    while (start > 0 && text::is_utf8_continuation(text[start - 1])) --start;
    if (start > 0) --start;
    char32_t c = 0;
    return text::decode_utf8_at(text, start, c) == 0 ? char32_t(0xFFFD) : c;
}

// mentions calls this only with `at` inside the text.
char32_t character_at(std::string_view text, std::size_t at) {
    char32_t c = 0;
    return text::decode_utf8_at(text, at, c) == 0 ? char32_t(0xFFFD) : c;
}

// Found on its own, not as a piece of a longer name (`x.orders` in `x.orders_archive`).
bool mentions(std::string_view text, std::string_view relation) {
    // An empty string is found in any text, so without this check an empty relation would count as
    // mentioned.
    if (relation.empty()) return false;
    // A rejected hit doesn't end the search. In `x.orders_old join x.orders` the first hit fails
    // on the `_` after it, and the second is accepted.
    for (std::size_t at = text.find(relation); at != std::string_view::npos;
         at = text.find(relation, at + 1)) {
        const std::size_t end = at + relation.size();
        // The dot counts as part of a name, so `x.orders` isn't found in `db.x.orders`.
        if (at > 0 && continues_name(character_before(text, at))) continue;
        if (end < text.size() && continues_name(character_at(text, end))) continue;
        return true;
    }
    return false;
}

struct Mention {
    std::string label;  // "source.table"
    std::string connection;
};

// The sources whose relation occurs in the text, in the order of `sources` rather than of the
// text. A source without a profile is skipped, as it has no connection to compare. One that was
// rendered several times is listed once, with the connection of its first match.
std::vector<Mention> mentioned_sources(const std::string& text, const std::vector<RenderedSource>& sources) {
    std::vector<Mention> found;
    for (const RenderedSource& rendered : sources) {
        if (!rendered.source.profile || !mentions(text, rendered.relation)) continue;
        std::string label = rendered.source.source + "." + rendered.source.table;
        bool noted = false;
        for (const Mention& m : found) noted = noted || m.label == label;
        if (!noted) found.push_back(Mention{std::move(label), *rendered.source.profile});
    }
    return found;
}

// A missing argument, none and undefined all give an empty optional, so `profile=none` means the
// same as leaving it out.
Result<std::optional<std::string>> optional_text(Arguments& args, std::string_view name) {
    auto given = args.take(name);
    if (!given || given->is_none() || given->is_undefined()) return std::optional<std::string>();
    auto text = jinja::to_text(*given);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

// Makes the choice inside `with`, because the list of rendered sources is shared, and turns a
// plain failure into a template error.
Result<std::optional<std::string>> live_connection(const std::string& label, const std::string& text,
                                                   const std::optional<std::string>& profile,
                                                   const QueryScope& scope) {
    auto chosen = scope.rendered_sources->with(
        [&](auto& sources) { return choose_live_connection(label, text, profile, sources); });
    if (!chosen) return invalid_operation(chosen.error().message);
    return *chosen;
}

// Dates reach the template as text and nulls as none; numbers and booleans keep their type.
Value lookup_cell(const LookupCell& cell) {
    struct Visit {
        Value operator()(const LookupNull&) const { return Value::none(); }
        Value operator()(const std::string& text) const { return Value(text); }
        Value operator()(std::int64_t value) const { return Value(value); }
        Value operator()(double value) const { return Value(value); }
        Value operator()(bool value) const { return Value(value); }
        Value operator()(const LookupDate& date) const { return Value(dates::date_text(date.day)); }
    };
    return std::visit(Visit{}, cell);
}

// A relation is a name: with `;` or as more than one statement the probe would run SQL of the
// template's choosing, which an unmanaged report must never do.
bool one_relation(const std::string& relation, const std::string& probe) {
    // Refuses any semicolon, even one inside a quoted name.
    if (relation.find(';') != std::string::npos) return false;
    auto statements = split_statements(probe);
    // The count is tested first, so front() isn't called on an empty list.
    return statements.size() == 1 && classify_statement(statements.front().sql) == StatementKind::Query;
}

}  // namespace

// With a profile, each mentioned source must be on it, and the profile is returned even when no
// source is found. Without one, the first mentioned source sets the connection and the others are
// compared with it. If `crm.orders` is on `main` and `web.hits` on `archive`, text naming both
// fails, and text naming only the first gives `main`.
base::Result<std::optional<std::string>> choose_live_connection(const std::string& label,
                                                                const std::string& text,
                                                                const std::optional<std::string>& profile,
                                                                const std::vector<RenderedSource>& sources) {
    const std::vector<Mention> found = mentioned_sources(text, sources);
    if (profile) {
        for (const Mention& m : found) {
            if (m.connection == *profile) continue;
            return base::fail(
                fmt::format("`{}`: `profile='{}'` disagrees with source `{}`, which is on connection `{}`",
                            label, *profile, m.label, m.connection));
        }
        return profile;
    }
    // No mention is not an error: the session is then asked without a connection name.
    if (found.empty()) return std::optional<std::string>();
    for (const Mention& m : found) {
        if (m.connection == found.front().connection) continue;
        return base::fail(
            fmt::format("`{}`: reads source `{}` on connection `{}` and source `{}` on `{}`; one "
                        "statement runs on one connection",
                        label, found.front().label, found.front().connection, m.label, m.connection));
    }
    return std::optional<std::string>(found.front().connection);
}

// The scope is moved into one shared constant object, so copies of the returned function refer to
// the same scope.
jinja::Function run_query_function(QueryScope scope) {
    auto held = std::make_shared<const QueryScope>(std::move(scope));
    return [held](jinja::State&, Arguments& args) -> Result<Value> {
        // Both keywords are taken before check_keywords_used, so that they count as used by then.
        auto max_rows_given = args.take("max_rows");
        auto profile = optional_text(args, "profile");
        if (!profile) return std::unexpected(profile.error());
        if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
        if (auto counted = args.check_count(1, 1, "run_query"); !counted)
            return std::unexpected(counted.error());
        auto sql = jinja::to_text(args[0]);
        if (!sql) return std::unexpected(sql.error());
        // The scope's limit holds unless the call gives its own: `max_rows=50` replaces it, while
        // none or undefined keeps it.
        std::uint64_t max_rows = held->max_rows;
        if (max_rows_given && !max_rows_given->is_none() && !max_rows_given->is_undefined()) {
            auto given = jinja::to_u64(*max_rows_given);
            if (!given) return std::unexpected(given.error());
            max_rows = *given;
        }
        // Placed after the argument checks, so a malformed call fails in lenient mode too, and
        // before the session check, so a missing connection doesn't.
        if (held->lenient) return lenient_query_result();
        // Runs before the session check, so sources that disagree are reported even where there is
        // no session.
        auto connection = live_connection("run_query()", *sql, *profile, *held);
        if (!connection) return std::unexpected(connection.error());
        if (!held->session) return invalid_operation("`run_query()` has no connection here");
        auto result = held->session->run_query(*sql, max_rows, *connection);
        if (!result) return invalid_operation(result.error().message);
        return query_result_value(std::move(result->columns), std::move(result->rows));
    };
}

jinja::Function columns_function(QueryScope scope) {
    auto held = std::make_shared<const QueryScope>(std::move(scope));
    return [held](jinja::State&, Arguments& args) -> Result<Value> {
        auto profile = optional_text(args, "profile");
        if (!profile) return std::unexpected(profile.error());
        if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
        if (auto counted = args.check_count(1, 1, "columns"); !counted)
            return std::unexpected(counted.error());
        auto relation = jinja::to_text(args[0]);
        if (!relation) return std::unexpected(relation.error());
        // A template that loops over this empty list runs the loop body zero times.
        if (held->lenient) return Value(jinja::List{});
        // The label opens the error messages below, so the relation goes into it masked. The memo
        // key and the probe use the text as given.
        const std::string label = fmt::format("columns('{}')", mask_text(*relation).view());
        auto connection = live_connection(label, *relation, *profile, *held);
        if (!connection) return std::unexpected(connection.error());
        // The connection is part of the key because the same relation name can have other columns
        // elsewhere: `x.orders` on `main` and on `archive` are two entries.
        std::pair key{*relation, *connection};
        // The memo is released again before the session is asked, so two calls at once may both
        // probe; the later answer then replaces the earlier one.
        auto kept = held->columns_memo->with([&](auto& memo) -> std::optional<Value> {
            auto found = memo.find(key);
            if (found == memo.end()) return std::nullopt;
            return found->second;
        });
        // Comes before the session check, so a kept answer is served even without a session.
        if (kept) return *kept;
        if (!held->session) return invalid_operation(fmt::format("`{}` has no connection here", label));
        // The condition is false for each row, so the query returns no data and only its column
        // descriptions matter.
        const std::string probe = fmt::format("select * from {} as _kiv_cols where 1=0", *relation);
        // Has to come before the session sees the probe, since the relation is pasted into it
        // unquoted.
        if (!one_relation(*relation, probe)) {
            return invalid_operation(fmt::format(
                "`{}` failed: a relation is one table or view name, not statements of its own", label));
        }
        auto columns = held->session->columns(probe, *connection);
        if (!columns)
            return invalid_operation(fmt::format("`{}` failed: {}", label, columns.error().message));
        jinja::List list;
        for (auto& [name, type] : *columns) {
            jinja::Map entry;
            entry.set(Value("name"), Value(std::move(name)));
            entry.set(Value("type"), Value(std::move(type)));
            list.push_back(Value(std::move(entry)));
        }
        Value value(std::move(list));
        // Only a successful answer is kept, so a failed probe is tried again on the next call. The
        // key is moved here, after its last use.
        held->columns_memo->with([&](auto& memo) { memo.insert_or_assign(std::move(key), value); });
        return value;
    };
}

jinja::Function lookup_function(std::shared_ptr<LookupState> lookups) {
    return [lookups](jinja::State&, Arguments& args) -> Result<Value> {
        if (auto counted = args.check_count(1, 1, "lookup"); !counted)
            return std::unexpected(counted.error());
        if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
        auto name = jinja::to_text(args[0]);
        if (!name) return std::unexpected(name.error());
        auto table = lookup_rows(*lookups, *name);
        if (!table) return invalid_operation(table.error().message);
        std::vector<std::vector<Value>> rows;
        rows.reserve((*table)->rows.size());
        // Cells are converted into new values and the table is left unchanged, so later calls can
        // read it again.
        for (const auto& row : (*table)->rows) {
            std::vector<Value> values;
            values.reserve(row.size());
            for (const LookupCell& cell : row) values.push_back(lookup_cell(cell));
            rows.push_back(std::move(values));
        }
        return query_result_value((*table)->columns, std::move(rows));
    };
}

}  // namespace kiv
