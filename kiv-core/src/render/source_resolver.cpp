/*
 * Works out which relation a declared source and table stand for. A lookup goes to the cache
 * first; on a miss the source and table are found, their names rendered, and the quoting merged
 * from both levels. The first step that fails ends the work, and its error is cached like a
 * success. The lock guards the cache alone, since the sources and the Limited environment are not
 * changed after construction.
 */
#include "kiv-core/src/render/source_resolver.h"

#include <fmt/format.h>

#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/templated_value.h"

namespace kiv {
namespace {

// The map is ordered, so the error text lists the names in the same sorted order each time.
std::string declared_source_names(const std::map<std::string, Source>& sources) {
    std::string names;
    for (const auto& [name, source] : sources) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

std::string table_names(const Source& source) {
    std::string names;
    for (const SourceTable& table : source.tables) {
        if (!names.empty()) names += ", ";
        names += table.name;
    }
    return names;
}

// The table's flag wins whenever it is set, even when it is false: table false over source true
// gives false. With neither set, the part is not quoted.
bool quoted(std::optional<bool> table, std::optional<bool> source) {
    return table.value_or(source.value_or(false));
}

}  // namespace

// The emptiness check also covers values without template syntax, which come back from
// render_if_templated unchanged. An empty name would otherwise leave a gap in the dotted relation,
// such as `db..orders`.
base::Result<std::string> render_source_value(const Limited& limited, std::string_view source,
                                              std::string_view label, const std::string& text) {
    const std::string full_label = fmt::format("source `{}`: `{}`", source, label);
    auto rendered = render_if_templated(limited, full_label, text);
    if (!rendered) return rendered;
    if (rendered->empty()) return base::fail(fmt::format("{} `{}` renders empty", full_label, text));
    return rendered;
}

base::Result<SourceRelation> SourceResolver::resolve(std::string_view source, std::string_view table) const {
    // Owns copies of both names, because the views are only good for this call while the cache
    // entry outlives it.
    std::pair<std::string, std::string> key{std::string(source), std::string(table)};
    {
        // This scope ends before work_out runs, and the lock is taken anew to store the outcome.
        std::lock_guard lock(mutex_);
        if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    }
    // Not under the lock: rendering may take a while, and two threads that both miss store
    // equal outcomes.
    auto outcome = work_out(key.first, key.second);
    std::lock_guard lock(mutex_);
    // Overwrites what another thread may have stored meanwhile. `outcome` is copied in, since it
    // is still to be returned.
    cache_.insert_or_assign(std::move(key), outcome);
    return outcome;
}

base::Result<SourceRelation> SourceResolver::work_out(const std::string& source_name,
                                                      const std::string& table_name) const {
    auto found = sources_.find(source_name);
    if (found == sources_.end()) {
        return base::fail(fmt::format("no source `{}` is declared (declared: {})", source_name,
                                      declared_source_names(sources_)));
    }
    const Source& source = found->second;
    const SourceTable* table = find_source_table(source, table_name);
    if (table == nullptr) {
        return base::fail(fmt::format("source `{}` has no table `{}` (it has: {})", source_name, table_name,
                                      table_names(source)));
    }
    SourceRelation relation{.source = source_name, .table = table_name};
    // Profile and database stay unset when not declared, which differs from declared but rendering
    // empty: the latter is an error.
    if (source.profile) {
        auto profile = render_source_value(*limited_, source_name, "profile", *source.profile);
        if (!profile) return std::unexpected(profile.error());
        relation.profile = std::move(*profile);
    }
    if (source.database) {
        auto database = render_source_value(*limited_, source_name, "database", *source.database);
        if (!database) return std::unexpected(database.error());
        relation.database = std::move(*database);
    }
    // Without a declared schema the source's own name serves, and likewise the table's name as
    // identifier below. A source `shop` with a table `orders` and nothing else becomes
    // `shop.orders`. Both defaults go through the same rendering and emptiness check as declared
    // values.
    auto schema = render_source_value(*limited_, source_name, "schema", source.schema.value_or(source_name));
    if (!schema) return std::unexpected(schema.error());
    relation.schema = std::move(*schema);
    auto identifier =
        render_source_value(*limited_, source_name, "identifier", table->identifier.value_or(table_name));
    if (!identifier) return std::unexpected(identifier.error());
    relation.identifier = std::move(*identifier);
    relation.quoting = Quoting{
        .database = quoted(table->quoting.database, source.quoting.database),
        .schema = quoted(table->quoting.schema, source.quoting.schema),
        .identifier = quoted(table->quoting.identifier, source.quoting.identifier),
    };
    return relation;
}

std::shared_ptr<const SourceResolver> make_source_resolver(const std::map<std::string, Source>& sources,
                                                           std::shared_ptr<const Limited> limited) {
    // The null pointer is how source_function learns that no sources are declared, and it then
    // gives a message of its own.
    if (sources.empty()) return nullptr;
    return std::make_shared<const SourceResolver>(sources, std::move(limited));
}

}  // namespace kiv
