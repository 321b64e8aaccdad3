/*
 * Turns the `queries:` list of a report into `Query` values and gathers the names such lists
 * mention. An entry is either a plain name or a map with a `query:` key, and `entry_name` hides
 * that difference from the rest. An entry is dropped when its name is missing, isn't bare or
 * matches no `.sql` file; a bad option only adds a finding and the entry stays. Names are gathered
 * apart from this, so a dropped entry still counts as listed.
 */
#include "kiv-core/src/load/query_entries.h"

#include <fmt/format.h>

#include "kiv-core/src/load/binding.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-protocol/src/options/text_helpers.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

// The result points into `entry` and is valid only as long as that is. Null covers an entry that
// is neither name nor map, and a map whose `query:` is absent or unreadable.
const std::string* entry_name(const QueryEntry& entry) {
    if (!entry.value) return nullptr;
    if (const auto* name = std::get_if<std::string>(&*entry.value)) return name;
    const QueryMap& map = std::get<QueryMap>(*entry.value);
    return map.query && *map.query ? &**map.query : nullptr;
}

// `sales` passes; `sales.sql`, `eu/sales` and `eu\sales` don't. Other dots are allowed, as in
// `sales.v2`.
bool is_bare_name(const std::string& name) {
    return !name.ends_with(".sql") && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The findings of one entry, all naming the file that declared `queries:`.
class EntryReader {
  public:
    EntryReader(const ReportDecl& report, Diagnostics& diagnostics)
        : report_(report), file_(report.key_file("queries")), diagnostics_(diagnostics) {}

    // The checks run from the entry's shape to its name to its file, and the first that fails ends
    // the reading, so each later step can rely on the earlier ones.
    std::optional<Query> read(const QueryEntry& entry,
                              const std::map<std::string, std::vector<std::string>>& sql_files) {
        const OptionalLine line = known_line(entry.line);
        if (!entry.value) {
            error(DiagnosticCode::invalid_field, line,
                  fmt::format("report `{}`: `queries` entries must be names or maps", report_.name));
            return std::nullopt;
        }
        const std::string* name = entry_name(entry);
        if (!name) {
            error(DiagnosticCode::invalid_field, line,
                  fmt::format("report `{}`: a `queries` map entry needs a `query:` name", report_.name));
            return std::nullopt;
        }
        if (!is_bare_name(*name)) {
            error(DiagnosticCode::invalid_query_name, line,
                  fmt::format(
                      "report `{}`: query `{}` must be a bare .sql basename, with no path and no extension",
                      report_.name, *name));
            return std::nullopt;
        }
        Query query;
        query.name = *name;
        // Options are read before the file is looked up, so an entry with an unknown name still
        // gets the findings about its options. `query.name` must be set by now, because those
        // messages quote it.
        if (const auto* map = std::get_if<QueryMap>(&*entry.value)) read_options(*map, line, query);
        auto files = sql_files.find(*name);
        if (files == sql_files.end()) {
            error(DiagnosticCode::unknown_query, line,
                  fmt::format("report `{}`: query `{}` doesn't match any .sql file under reports/",
                              report_.name, *name));
            return std::nullopt;
        }
        // A name may stand for several files; the first one in its list is taken. The list must
        // not be empty.
        query.sql_file = files->second.front();
        return query;
    }

    // Public because `read_query_entries` reports problems of the whole list through it, under the
    // same file.
    void error(DiagnosticCode code, OptionalLine line, std::string message) {
        push_error(diagnostics_, code, file_, line, std::move(message));
    }

  private:
    // Every field but `profile` gets the true-or-false wording, so an option of another type needs
    // a message of its own.
    void field_error(OptionalLine line, const Query& query, std::string_view what) {
        error(DiagnosticCode::invalid_field, line,
              fmt::format("report `{}`: `{}` of `{}` {}", report_.name, what, query.name,
                          what == "profile" ? "must be a connection name" : "must be true or false"));
    }

    // Each option has two layers: the outer one is empty when the key is absent, the inner one
    // when its value has the wrong type. An absent key leaves the default of `Query` without a
    // finding; a wrong value leaves it with one.
    void read_options(const QueryMap& map, OptionalLine line, Query& query) {
        const std::string& report = report_.name;
        for (const CapturedKey& key : map.unknown) {
            error(DiagnosticCode::unknown_key, known_line(key.line),
                  fmt::format("report `{}`: unknown key `{}` on query `{}`", report, key.text, query.name));
        }
        if (map.profile) {
            // Trimming serves only to refuse a blank name; the profile is stored as written.
            if (*map.profile && !text::trim_white_space(**map.profile).empty())
                query.profile = **map.profile;
            else
                field_error(line, query, "profile");
        }
        if (map.tab_name) {
            if (*map.tab_name)
                query.tab_name = **map.tab_name;
            else if (map.tab_name->error().found == "a list")
                error(DiagnosticCode::invalid_field, line,
                      fmt::format("report `{}`: {}", report, tab_name_list_text(query.name)));
            else
                error(DiagnosticCode::invalid_field, line,
                      fmt::format("report `{}`: `tab_name` of `{}` must be a string", report, query.name));
        }
        if (map.tab) {
            if (*map.tab)
                query.tab = **map.tab;
            else
                field_error(line, query, "tab");
        }
        // Needs both `tab` and `tab_name` read, so it has to follow their blocks. It only reports:
        // both values stay in the query.
        if (!query.tab && query.tab_name) {
            error(DiagnosticCode::invalid_field, line,
                  fmt::format("report `{}`: `{}` has `tab: false`, so its `tab_name` would never be used; "
                              "remove one of them",
                              report, query.name));
        }
        if (map.anchor) {
            // The parsed reference is used only as a check; the query keeps the text.
            if (*map.anchor && parse_cell_reference(**map.anchor))
                query.anchor = **map.anchor;
            else
                error(DiagnosticCode::invalid_cell, line,
                      fmt::format("report `{}`: `anchor` of `{}` must be a cell reference like `A1`", report,
                                  query.name));
        }
        if (map.header) {
            if (*map.header)
                query.header = **map.header;
            else
                field_error(line, query, "header");
        }
        if (map.autofit) {
            if (*map.autofit)
                query.autofit = **map.autofit;
            else
                field_error(line, query, "autofit");
        }
        // The parsed value is stored even when there are messages, and the same goes for `columns`
        // below.
        if (map.style) {
            auto style = parse_style(*map.style);
            for (const std::string& message : style.messages) {
                error(DiagnosticCode::invalid_field, line,
                      fmt::format("report `{}`: query `{}`: `style`: {}", report, query.name, message));
            }
            query.style = std::move(style.value);
        }
        if (map.columns) {
            auto columns = parse_column_options(*map.columns);
            for (const std::string& message : columns.messages) {
                error(DiagnosticCode::invalid_field, line,
                      fmt::format("report `{}`: query `{}`: {}", report, query.name, message));
            }
            query.columns = std::move(columns.value);
        }
    }

    const ReportDecl& report_;
    std::filesystem::path file_;
    Diagnostics& diagnostics_;
};

}  // namespace

void note_fragment_query_names(const std::vector<ReportFragment>& fragments, std::set<std::string>& listed) {
    for (const ReportFragment& fragment : fragments) {
        const auto& queries = fragment.values.queries;
        // A missing or malformed `queries` is passed over without a finding, as this function has
        // no diagnostics to report to.
        if (!queries || !queries->value) continue;
        for (const QueryEntry& entry : *queries->value) {
            if (const std::string* name = entry_name(entry)) listed.insert(*name);
        }
    }
}

std::vector<Query> read_query_entries(const ReportDecl& report,
                                      const std::map<std::string, std::vector<std::string>>& sql_files,
                                      std::set<std::string>& listed, Diagnostics& diagnostics) {
    std::vector<Query> queries;
    // No `queries` key at all is accepted here without a finding, unlike a value that isn't a list
    // or a list that is empty.
    if (!report.queries) return queries;
    EntryReader reader(report, diagnostics);
    if (!report.queries->value) {
        reader.error(DiagnosticCode::invalid_field, report.queries_line,
                     fmt::format("report `{}`: `queries` must be a list", report.name));
        return queries;
    }
    const std::vector<QueryEntry>& entries = *report.queries->value;
    if (entries.empty()) {
        reader.error(DiagnosticCode::missing_queries, report.queries_line,
                     fmt::format("report `{}` has an empty `queries` list", report.name));
    }
    for (const QueryEntry& entry : entries) {
        // Done before `read`, which may drop the entry. If `sales` were noted only on success, a
        // mistake in its entry would also turn `sales.sql` into an unmanaged report. A name listed
        // twice is noted once but gives two queries.
        if (const std::string* name = entry_name(entry)) listed.insert(*name);
        if (auto query = reader.read(entry, sql_files)) queries.push_back(std::move(*query));
    }
    return queries;
}

}  // namespace kiv
