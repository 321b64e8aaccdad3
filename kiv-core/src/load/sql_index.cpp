/*
 * Checks that the project's SQL and macro files can be read, maps names to files, loads the
 * lookups, resolves `ref()` calls against both, and searches the resulting graph for cycles. The
 * stages pass their results on through the shared context, so their order matters: lookups are
 * compared with the SQL names, references need both, and the cycle search needs the finished
 * graph. A problem is recorded as an error and the work goes on, so one load can report many.
 */
#include "kiv-core/src/load/sql_index.h"

#include <fmt/format.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/loader_services.h"
#include "kiv-core/src/load/ref_cycles.h"
#include "kiv-core/src/lookups/load_lookup_file.h"
#include "kiv-core/src/lookups/lookup_declarations.h"
#include "kiv-core/src/lookups/lookup_tables.h"
#include "kiv-core/src/project/sql_file_index.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-core/src/render/file_texts.h"
#include "lib/text/utf8_offset.h"

namespace kiv {
namespace {

// Every `.sql` file is read once here, so that one the load can't use is reported now, with the
// place of its first bad byte, rather than when a run sends it to a plugin.
void check_sql_text(LoadContext& context, const std::string& file) {
    auto text = context.texts.files()->read(context.project_folder / file);
    std::optional<std::string> failure;
    if (!text)
        failure = text.error().message;
    else if (auto bad = text::first_invalid_utf8(**text))
        failure =
            fmt::format("stream did not contain valid UTF-8 (the first invalid byte is at offset {})", *bad);
    if (failure)
        push_error(context.diagnostics, DiagnosticCode::io_error, file, std::nullopt,
                   "cannot read file: " + *failure);
}

void index_sql_files(LoadContext& context) {
    auto& sql_files = context.project.sql_files;
    // Files with the same name gather under one key in walk order. An entry is made only by adding
    // a file to it, so no list is empty, and the later `front()` calls rely on that.
    for (const std::string& file : context.walk.report_sql_files)
        sql_files[lookup_name_of(std::filesystem::path(file))].push_back(file);
    context.project.sql_file_index = build_sql_file_index(sql_files);
    for (const auto& [name, files] : sql_files) {
        if (files.size() < 2) continue;
        // One error per name, however many files share it: it is placed on the second file found,
        // and the message lists them all.
        push_error(
            context.diagnostics, DiagnosticCode::duplicate_sql_name, files[1], std::nullopt,
            fmt::format("`{}.sql` exists more than once: {}; .sql basenames must be unique project-wide",
                        name, fmt::join(files, ", ")));
    }
}

void read_lookups(LoadContext& context) {
    std::vector<std::filesystem::path> files(context.walk.lookup_files.begin(),
                                             context.walk.lookup_files.end());
    Project& project = context.project;
    project.lookups = parse_lookup_config(context.project_folder, files, context.diagnostics);
    // The bytes are kept with the project's files, from which the manifest's checksums are made.
    auto keep = [texts = context.texts.files()](
                    const std::filesystem::path& path,
                    const LookupLimits& limits) -> base::Result<std::shared_ptr<const std::string>> {
        auto bytes = read_lookup_bytes(path, limits);
        // A failed read passes its error on and keeps no bytes.
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return texts->keep(path, std::move(*bytes));
    };
    project.lookup_tables = std::make_shared<LookupTables>(context.project_folder, project.lookups, keep);
    for (const auto& [name, lookup] : project.lookups) {
        // A clash is reported but the lookup stays loaded. `resolve_ref_targets` asks the SQL
        // files first, so the shared name then leads to the SQL file.
        if (auto clash = project.sql_files.find(name); clash != project.sql_files.end()) {
            push_error(context.diagnostics, DiagnosticCode::duplicate_ref_name, lookup.file, std::nullopt,
                       fmt::format("lookup `{}` has the same name as {}; `ref()` names must be unique", name,
                                   clash->second.front()));
        }
        // Read once to check it, and kept for the templates that use it.
        const auto* table = project.lookup_tables->table(name);
        // `table` points to a result, so this tests whether the lookup loaded, not whether the
        // pointer is null.
        if (!*table) {
            push_error(context.diagnostics, DiagnosticCode::invalid_lookup, lookup.file, std::nullopt,
                       table->error().message);
        }
    }
}

// Compares the whole first path component: `macros/a.sql` matches, while `macros_old/a.sql` and
// `reports/macros/a.sql` don't.
bool is_macro_file(const std::string& file) {
    const std::filesystem::path path(file);
    return !path.empty() && *path.begin() == "macros";
}

// Sorts each `ref()` target into one of three cases: an SQL name is marked as listed and may add
// an edge to the graph, a lookup is accepted without an edge, and an unknown name is an error at
// the line of the call.
void resolve_ref_targets(LoadContext& context, const TemplateScans& scans, const std::string& file) {
    const std::string* text = context.texts.read_project_text(file);
    if (!text) return;
    const bool macro = is_macro_file(file);
    const Project& project = context.project;
    for (const NameAtLine& target : scans.find_ref_targets(*text)) {
        if (project.sql_files.contains(target.name)) {
            context.listed_queries.insert(target.name);
            // Edges start only from report SQL files. A macro file's name need not be in
            // `sql_files`, and `report_cycles` looks names up there with `at()`, which throws for
            // a missing key.
            if (!macro)
                context.ref_graph[lookup_name_of(std::filesystem::path(file))].push_back(
                    {target.name, target.line});
            continue;
        }
        if (project.lookups.contains(target.name)) continue;
        push_error(context.diagnostics, DiagnosticCode::unknown_ref, file, known_line(target.line),
                   fmt::format(
                       "`ref('{0}')`: there's no `{0}.sql` under reports/ and no lookup `{0}` under lookups/",
                       target.name));
    }
}

void report_cycles(LoadContext& context) {
    const RefCycleSearch search = find_ref_cycles(context.ref_graph);
    const auto& sql_files = context.project.sql_files;
    for (const RefCycle& cycle : search.cycles) {
        // `at()` holds because edges start at indexed report files and lead only to targets found
        // in `sql_files`.
        push_error(context.diagnostics, DiagnosticCode::ref_cycle, sql_files.at(cycle.closing_name).front(),
                   known_line(cycle.line), fmt::format("`ref()` cycle: {}", fmt::join(cycle.names, " → ")));
    }
    if (!search.stopped) return;
    // The search is bounded: a dense web of calls has more cycles than anyone could read.
    const RefCycle& last = search.cycles.empty() ? RefCycle{} : search.cycles.back();
    // When the search stopped without a finished cycle, `last` is an empty one and the error names
    // no file; otherwise it is placed on the file of the last cycle found.
    push_error(
        context.diagnostics, DiagnosticCode::ref_cycle,
        last.closing_name.empty() ? OptionalFile() : OptionalFile(sql_files.at(last.closing_name).front()),
        std::nullopt,
        fmt::format("`ref()` cycle search stopped after {} cycles; there are more, break these first",
                    search.cycles.size()));
}

}  // namespace

void index_sql_names(LoadContext& context, const TemplateScans& scans) {
    for (const std::string& file : context.walk.report_sql_files) check_sql_text(context, file);
    for (const std::string& file : context.walk.macro_files) check_sql_text(context, file);
    index_sql_files(context);
    read_lookups(context);
    // All names are known by now, so a `ref()` may point to a file that comes later in the walk.
    for (const std::string& file : context.walk.report_sql_files) resolve_ref_targets(context, scans, file);
    for (const std::string& file : context.walk.macro_files) resolve_ref_targets(context, scans, file);
    report_cycles(context);
}

}  // namespace kiv
