/*
 * Filters the manifest's record of the declared sources and lays it out as table rows. Raw values
 * pass through source_filters, which splits them and checks the names against the project;
 * listed_sources uses the resulting filters to cut down a JSON copy of the record, and
 * source_listing_rows reads that JSON. The two later steps look up names without reporting unknown
 * ones, so the errors for those come from the first step.
 */
#include "kiv-core/src/listing/source_listing.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/manifest/manifest_sources.h"
#include "kiv-core/src/project/project.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view source_prefix = "source:";

// Runs of separators give no empty terms, because a piece is kept only when it has at least one
// character. In `source:a, source:b` the first piece ends at the comma (8), the blank at 9 gives
// nothing, and the second piece runs from 10 to the end. The end of the value counts as a
// separator, and stepping past it ends the loop.
std::vector<std::string> split_terms(const std::vector<std::string>& values) {
    std::vector<std::string> terms;
    for (const std::string& value : values) {
        std::size_t start = 0;
        while (start <= value.size()) {
            const std::size_t end = std::min(value.find_first_of(" ,;", start), value.size());
            if (end > start) terms.push_back(value.substr(start, end - start));
            start = end + 1;
        }
    }
    return terms;
}

base::Result<SourceFilter> source_filter(const Project& project, const std::string& term) {
    if (!term.starts_with(source_prefix))
        return base::fail(
            fmt::format("with --resource-type source, select with `source:<source>` or "
                        "`source:<source>.<table>`, not `{}`",
                        term));
    const std::string_view named = std::string_view(term).substr(source_prefix.size());
    // Only the first dot separates source from table: `source:shop.orders` gives `shop` and
    // `orders`, while `source:a.b.c` gives `a` and the table `b.c`.
    const std::size_t dot = named.find('.');
    SourceFilter filter{std::string(named.substr(0, dot)), std::nullopt};
    if (dot != std::string_view::npos) filter.table = std::string(named.substr(dot + 1));
    auto source = project.sources.find(filter.source);
    if (source == project.sources.end()) return base::fail(fmt::format("no source `{}`", filter.source));
    // The table is looked up only in the source found above, so the source has to be checked
    // first.
    if (filter.table && !find_source_table(source->second, *filter.table))
        return base::fail(fmt::format("source `{}` has no table `{}`", filter.source, *filter.table));
    return filter;
}

// Filters add up: one match is enough, and a filter without a table matches all tables of its
// source, even when another filter names a single table of it.
bool named_by(const std::vector<SourceFilter>& filters, const std::string& source, const std::string& table) {
    return std::ranges::any_of(filters, [&](const SourceFilter& filter) {
        return filter.source == source && (!filter.table || *filter.table == table);
    });
}

// A missing member and one that isn't a string both give null. The pointer refers to the string
// inside `object`, so it holds only while that object lives unchanged.
const std::string* text_member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// With database `db`, schema `main` and identifier `raw_orders`, a table declared as `orders`
// shows as `db.main.raw_orders`. A part that is absent is left out together with its dot, and
// without an identifier the declared name is used.
std::string relation_cell(const Json& source, const std::string& table_name, const Json& table) {
    std::vector<std::string> parts;
    for (const char* key : {"database", "schema"})
        if (const std::string* part = text_member(source, key)) parts.push_back(*part);
    const std::string* identifier = text_member(table, "identifier");
    parts.push_back(identifier ? *identifier : table_name);
    return fmt::format("{}", fmt::join(parts, "."));
}

std::string readers_cell(const Json& table) {
    std::vector<std::string> readers;
    if (auto used_by = table.find("used_by"); used_by != table.end() && used_by->is_array())
        for (const Json& reader : *used_by)
            if (reader.is_string()) readers.push_back(reader.get<std::string>());
    return readers.empty() ? "(unused)" : fmt::format("{}", fmt::join(readers, ", "));
}

}  // namespace

base::Result<std::vector<SourceFilter>> source_filters(const Project& project,
                                                       const std::vector<std::string>& values) {
    std::vector<SourceFilter> filters;
    for (const std::string& term : split_terms(values)) {
        auto filter = source_filter(project, term);
        if (!filter) return std::unexpected(filter.error());
        filters.push_back(std::move(*filter));
    }
    return filters;
}

// The record is a local copy, so entries can be moved out of it. The loops walk the record and not
// the filters, which keeps its order and lists a table once even if several filters name it.
Json listed_sources(const Project& project, const std::vector<SourceFilter>& filters) {
    // The manifest's own record, in its key order.
    Json sources = canonical_json(manifest_sources(project));
    if (!sources.is_object()) return Json::object();
    Json kept = Json::object();
    for (auto& [name, source] : sources.items()) {
        auto tables = source.find("tables");
        if (tables == source.end() || !tables->is_object()) continue;
        if (!filters.empty()) {
            Json named = Json::object();
            for (auto& [table, entry] : tables->items())
                if (named_by(filters, name, table)) named[table] = std::move(entry);
            *tables = std::move(named);
        }
        // This also applies without filters: a source that declares no tables isn't listed.
        if (tables->empty()) continue;
        kept[name] = std::move(source);
    }
    return kept;
}

std::vector<TextRow> source_listing_rows(const Json& sources) {
    std::vector<TextRow> rows = {{"SOURCE", "CONNECTION", "RELATION", "USED BY"}};
    for (const auto& [name, source] : sources.items()) {
        const std::string* profile = text_member(source, "profile");
        auto tables = source.find("tables");
        if (tables == source.end() || !tables->is_object()) continue;
        for (const auto& [table_name, table] : tables->items())
            rows.push_back({fmt::format("{}.{}", name, table_name), profile ? *profile : "(the query's)",
                            relation_cell(source, table_name, table), readers_cell(table)});
    }
    return rows;
}

}  // namespace kiv
