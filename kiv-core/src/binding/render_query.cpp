/*
 * Turns a query's template file into classified statements, and leaves a masked copy of the SQL
 * with a digest in the compiled folder. `render_query` reads and renders the file, checks that
 * each source it reached was known from the parse, and hands the text to `rendered_query`. That
 * second half needs only finished SQL; it writes the compiled files, then splits the text. The
 * statements refer to one shared string, so the text is held once however many there are. Failures
 * come back as run errors.
 */
#include "kiv-core/src/binding/render_query.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <string>

#include <fmt/format.h>

#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/sqlsplit/statements.h"
#include "kiv-core/src/target/slash_path.h"
#include "lib/digest/sha256.h"
#include "lib/jinja/value.h"
#include "lib/os/fd.h"
#include "lib/os/in_place_file.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace {

// Compiled files are for reading, not for swapping: they are rewritten in place, only where they
// changed, and never through a link or into a file with other names.
RunResult<void> write_compiled_file(const std::filesystem::path& path, std::string_view content) {
    if (auto wrote = os::rewrite_in_place(path, content); !wrote)
        return run_failure(DiagnosticCode::run_failed, std::move(wrote.error().message));
    return {};
}

std::size_t line_feeds(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

RunResult<std::string> render_sql(const Renderer& renderer, const Query& query,
                                  std::shared_ptr<const std::string> source) {
    auto rendered = render_template(renderer, query.sql_file, std::move(source), jinja::Value(), false);
    if (!rendered) {
        const auto& error = rendered.error();
        // With a known line the message starts like `q.sql:12:`, otherwise only the file is named.
        if (error.line)
            return run_failure(DiagnosticCode::run_failed,
                               fmt::format("{}:{}: {}", query.sql_file, *error.line, error.message));
        return run_failure(DiagnosticCode::run_failed, fmt::format("{}: {}", query.sql_file, error.message));
    }
    return std::move(*rendered);
}

// The file's text as the load read it, which the template compiled then shares, while the file
// still holds it; else what it holds now.
std::expected<std::shared_ptr<const std::string>, os::IoError> current_text(
    FileTexts& texts, const std::filesystem::path& path) {
    // A text that can't be had from `texts`, or that the file no longer matches, isn't an error:
    // the file is then read afresh, and only that read can fail.
    if (auto kept = texts.read(path)) {
        if (file_holds(path, **kept)) return std::move(*kept);
    }
    auto text = os::read_whole_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::make_shared<const std::string>(std::move(*text));
}

RunResult<std::string> read_and_render(const QueryRenderPlace& place, const Renderer& renderer,
                                       const Query& query) {
    auto source = current_text(renderer.file_texts(), place.project_folder / query.sql_file);
    if (!source)
        return run_failure(DiagnosticCode::run_failed,
                           fmt::format("{}: {}", query.sql_file, source.error().message));
    return render_sql(renderer, query, std::move(*source));
}

// The masked SQL into `sql_path`, and its digest beside it.
RunResult<void> write_compiled(const std::filesystem::path& sql_path, const std::string& sql,
                               bool holds_secret) {
    const auto masked = mask_text(sql);
    // The SQL goes first, and if it can't be written the digest is left alone.
    if (auto wrote = write_compiled_file(sql_path, masked.view()); !wrote) return wrote;
    // A digest of the secret would let a short password be guessed by trying candidates, so
    // a query that holds one is digested as written.
    const std::string hex = digest::sha256_hex(holds_secret ? masked.view() : std::string_view(sql));
    // Only the last extension is swapped: `orders.v2.sql` gets `orders.v2.sha256`.
    return write_compiled_file(std::filesystem::path(sql_path).replace_extension(".sha256"), hex);
}

// Splits the SQL and describes each statement. A SELECT before the last statement is noted in
// `tab_error` rather than failing the render, so the caller decides what to do with it.
std::vector<RenderedStatement> classify(const Query& query, const std::string& connection,
                                        const std::string& compiled_file,
                                        const std::shared_ptr<const std::string>& sql, bool holds_secret,
                                        std::optional<std::string>& tab_error) {
    auto statements = split_statement_views(*sql);
    std::vector<RenderedStatement> out;
    out.reserve(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto& statement = statements[i];
        const std::string_view code = strip_leading_comments(statement.sql);
        const std::string_view stripped = statement.sql.substr(0, statement.sql.size() - code.size());
        RenderedStatement rendered;
        rendered.query = query.name;
        rendered.connection = connection;
        rendered.file = query.sql_file;
        rendered.compiled_file = compiled_file;
        rendered.line = statement.line + line_feeds(stripped);
        rendered.kind = classify_statement(statement.sql);
        rendered.holds_secret = holds_secret;
        const bool last = i + 1 == statements.size();
        // One tab per query at most: only its last statement makes it, and none does when the
        // query has `tab` off.
        rendered.makes_tab = last && query.tab;
        // Only the first case is kept, and a `tab_error` already set before this call isn't
        // overwritten. Earlier statements of other kinds, such as a CREATE, don't count.
        if (!last && query.tab && rendered.kind == StatementKind::Query && !tab_error)
            tab_error = fmt::format(
                "{}:{}: `{}` has more than one SELECT, but one .sql file makes one tab (from its "
                "last statement); put each tab's query in its own .sql file and list each in "
                "`queries:`",
                query.sql_file, rendered.line, query.name);
        // The statement keeps its leading comments; it refers to the shared text instead of
        // copying its part.
        rendered.sql = text::SharedText(sql, statement.sql);
        out.push_back(std::move(rendered));
    }
    return out;
}

}  // namespace

bool file_holds(const std::filesystem::path& path, std::string_view text) {
    // A file that can't be opened counts as not holding the text. `O_CLOEXEC` keeps the descriptor
    // out of programs started meanwhile.
    os::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() && os::holds_exactly(fd.get(), text);
}

std::filesystem::path compiled_sql_path(const std::filesystem::path& compiled_folder,
                                        const std::string& query_name) {
    // Appended rather than set as an extension, so a dot in the query's name survives.
    return compiled_folder / (query_name + ".sql");
}

// Returns the first use, in the order given, that the parse didn't list. A use is matched as one
// dotted key, so `raw` and `orders` look for `raw.orders`.
std::optional<SourceUse> find_unparsed_source(std::span<const SourceUse> uses,
                                              std::span<const std::string> parsed_sources) {
    for (const auto& use : uses) {
        const std::string key = fmt::format("{}.{}", use.first, use.second);
        if (std::ranges::find(parsed_sources, key) == parsed_sources.end()) return use;
    }
    return std::nullopt;
}

RunResult<std::vector<RenderedStatement>> render_query(const QueryRenderPlace& place,
                                                       const Renderer& renderer, const Query& query,
                                                       const std::string& connection,
                                                       std::optional<std::string>& tab_error) {
    // Earlier renders through this renderer leave their uses behind.
    (void)take_source_uses(renderer);
    auto sql = read_and_render(place, renderer, query);
    if (!sql) return std::unexpected(sql.error());

    // Taken right after the render, so the list holds this query's uses and no others.
    const auto uses = take_source_uses(renderer);
    if (auto unparsed = find_unparsed_source(uses, place.parsed_sources))
        return run_failure(
            DiagnosticCode::run_failed,
            fmt::format("{}: `source('{}', '{}')` was reached while rendering `{}`, but the parse "
                        "pass didn't find it. The parse pass renders without data (`run_query()` "
                        "returns no rows, `connection.*` nothing), so it can't see a `source()` "
                        "that depends on them; call it where it's reached either way",
                        query.sql_file, unparsed->first, unparsed->second, query.name));
    return rendered_query(place, query, connection, std::make_shared<const std::string>(std::move(*sql)),
                          tab_error);
}

RunResult<std::vector<RenderedStatement>> rendered_query(const QueryRenderPlace& place, const Query& query,
                                                         const std::string& connection,
                                                         std::shared_ptr<const std::string> sql,
                                                         std::optional<std::string>& tab_error) {
    // Asked of the whole text, so one secret marks every statement of the query, even those
    // without it.
    const bool holds_secret = contains_secret(*sql);
    const std::filesystem::path compiled = compiled_sql_path(place.compiled_folder, query.name);
    // Written before the statements are checked, so the compiled SQL can be read even when the
    // query is then turned down.
    if (auto wrote = write_compiled(compiled, *sql, holds_secret); !wrote)
        return std::unexpected(wrote.error());
    emit_step(place.sink, StepLevel::debug, "Rendered", query.sql_file);

    auto statements = classify(query, connection, relative_slash_path(place.project_folder, compiled), sql,
                               holds_secret, tab_error);
    // A query with no tab may come out empty and returns an empty list.
    if (query.tab && statements.empty())
        return run_failure(
            DiagnosticCode::run_failed,
            fmt::format("{}: `{}` makes a tab but has no statements; add a query, or `tab: false` if "
                        "it's meant to be empty",
                        query.sql_file, query.name));
    return statements;
}

}  // namespace kiv
