/*
 * Turns a ref() call into the SQL text that stands in its place: a lookup becomes a relation name
 * or inlined SQL, and a `.sql` file its rendered statement in parentheses. Rendering a file may
 * call ref() again, so the scope's chain holds the names being rendered and a repeated name ends
 * in an error. The text made for a lookup is kept by name in the lookup state, so later calls
 * don't load it or warn again.
 */
#include "kiv-core/src/render/ref_function.h"

#include <fmt/format.h>

#include "kiv-core/src/lookups/lookup_sql.h"
#include "kiv-core/src/lookups/lookup_table.h"
#include "kiv-core/src/lookups/lookup_tables.h"
#include "kiv-core/src/render/compiled_templates.h"
#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/src/render/lookup_state.h"
#include "kiv-core/src/render/render_session.h"
#include "kiv-core/src/sqlsplit/statements.h"
#include "kiv-core/src/values/errors.h"
#include "lib/jinja/environment.h"
#include "lib/jinja/state.h"

namespace kiv {
namespace {

using jinja::Result;
using jinja::Value;

// Takes `name` off the end of the chain again, unless a cycle error has emptied it.
class ChainEntry {
  public:
    // Doesn't add the name itself: the caller must have put it on the chain already. The chain is
    // held by reference and must outlive the entry.
    ChainEntry(RefChain& chain, std::string name) : chain_(chain), name_(std::move(name)) {}
    ~ChainEntry() {
        chain_.with([&](auto& names) {
            // After a cycle error the chain is empty while the outer entries are still being
            // destroyed, so each checks before it removes anything.
            if (!names.empty() && names.back() == name_) names.pop_back();
        });
    }
    ChainEntry(const ChainEntry&) = delete;
    ChainEntry& operator=(const ChainEntry&) = delete;

  private:
    RefChain& chain_;
    std::string name_;
};

Result<Value> ref_sql_file(const RefScope& scope, jinja::State& state, const std::string& name,
                           const std::string& file) {
    // The search and the push happen in one `with` call, so no other use of the chain can come
    // between them.
    auto cycle = scope.chain->with([&](auto& names) -> std::optional<std::string> {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
            return std::nullopt;
        }
        // Repeats the name to show the closed loop: with `a`, `b` on the chain, a ref to `a`
        // reports a → b → a. The chain is then cleared, because no ChainEntry exists to remove
        // this extra name.
        names.push_back(name);
        std::string joined;
        for (const std::string& entry : names) joined += (joined.empty() ? "" : " \u2192 ") + entry;
        names.clear();
        return joined;
    });
    if (cycle) return invalid_operation(fmt::format("`ref()` cycle: {}", *cycle));
    // From here on each return, failed or not, takes the name off the chain.
    ChainEntry entry(*scope.chain, name);
    auto text = scope.texts->read(scope.project_dir / file);
    if (!text) return invalid_operation(fmt::format("can't read {}: {}", file, text.error().message));
    // The header goes in front so that the file can call the same macros as the template that
    // refers to it.
    auto compiled = scope.compiled->get(state.environment(), file, scope.macro_header + **text);
    if (!compiled) return std::unexpected(compiled.error());
    // The file is rendered with an empty value as its context, not with the calling template's
    // variables.
    auto rendered = state.render(**compiled, Value());
    if (!rendered) return std::unexpected(rendered.error());
    // Counted after rendering, since template logic can add or drop statements. A file that
    // renders to nothing fails as well, with a count of 0.
    auto statements = split_statements(*rendered);
    if (statements.size() != 1) {
        return invalid_operation(
            fmt::format("`ref('{}')` needs {} to hold exactly one statement, but it has {}", name, file,
                        statements.size()));
    }
    // The line breaks keep a trailing `--` comment in the SQL from swallowing the closing
    // parenthesis.
    return Value(fmt::format("(\n{}\n)", statements.front().sql));
}

// Whether a session would load the lookup rather than have it inlined.
bool loads_with_session(const Lookup& lookup, const LookupTable& table, const LookupState& state) {
    switch (lookup.load) {
        case LookupLoad::inline_:
            return false;
        case LookupLoad::temp_table:
            return true;
        case LookupLoad::auto_:
            // The limit itself is still inlined: with a limit of 100, 100 rows are inlined and 101
            // are loaded.
            return table.rows.size() > state.inline_max_rows;
    }
    // Reached only by a value outside the enum.
    return false;
}

void warn(const LookupState& state, std::string text) {
    state.warnings->with([&](auto& list) { list.push_back(std::move(text)); });
}

Result<Value> ref_lookup(LookupState& state, const std::string& name, const Lookup& lookup) {
    auto table = lookup_rows(state, name);
    if (!table) return invalid_operation(table.error().message);
    const bool loadable = loads_with_session(lookup, **table, state);
    // Inlined here without a session, loaded by a Binding's render that has one.
    if (loadable && state.varies_by_binding) state.varies_by_binding->set(true);
    // Gives the bare lookup name and returns before the cache, so this placeholder is never kept
    // as the lookup's SQL.
    if (loadable && !state.session && !state.inline_loadable) return Value(name);
    auto kept = state.lookup_sql.with([&](auto& texts) -> std::shared_ptr<const std::string> {
        auto found = texts.find(name);
        return found == texts.end() ? nullptr : found->second;
    });
    if (kept) return Value(*kept);
    // Stays null unless a session loads the lookup, which is how the fallback below knows to
    // inline it.
    std::shared_ptr<const std::string> sql;
    // There are three outcomes: an error ends the call, a relation becomes the SQL, and an empty
    // result means the source can't load it, which adds a warning and falls through to inlining.
    if (loadable && state.session) {
        auto loaded = state.session->load_lookup(name, **table);
        if (!loaded)
            return invalid_operation(fmt::format("loading lookup `{}`: {}", name, loaded.error().message));
        if (*loaded) {
            sql = std::make_shared<const std::string>(std::move((*loaded)->relation));
            if ((*loaded)->warning) warn(state, fmt::format("lookup `{}`: {}", name, *(*loaded)->warning));
        } else {
            warn(state,
                 fmt::format("lookup `{}` has {} rows; this source can't load it into a temp table, so it's "
                             "inlined in the SQL. Data this size probably belongs in a table in the database",
                             name, (*table)->rows.size()));
        }
    }
    // Covers lookups that are meant to be inlined, loadable ones without a session when
    // `inline_loadable` is set, and those the session couldn't load.
    if (!sql) sql = state.tables->inline_sql(name, state.inline_form);
    state.lookup_sql.with([&](auto& texts) { texts.insert_or_assign(name, sql); });
    return Value(*sql);
}

}  // namespace

jinja::Function ref_function(RefScope scope) {
    auto held = std::make_shared<const RefScope>(std::move(scope));
    return [held](jinja::State& state, jinja::Arguments& args) -> Result<Value> {
        if (auto counted = args.check_count(1, 1, "ref"); !counted) return std::unexpected(counted.error());
        if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
        auto name = jinja::to_text(args[0]);
        if (!name) return std::unexpected(name.error());
        // Lookups first: the loader keeps lookup and .sql names apart.
        const auto& lookups = held->lookups->tables->lookups();
        if (auto lookup = lookups.find(*name); lookup != lookups.end()) {
            return ref_lookup(*held->lookups, *name, lookup->second);
        }
        // The index may be absent, in which case only lookups can be found.
        if (held->sql_files) {
            if (auto file = held->sql_files->find(*name); file != held->sql_files->end())
                return ref_sql_file(*held, state, *name, file->second);
        }
        return invalid_operation(
            fmt::format("`ref('{0}')`: no `{0}.sql` and no lookup `{0}` in the project", *name));
    };
}

}  // namespace kiv
