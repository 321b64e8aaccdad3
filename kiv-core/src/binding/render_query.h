#pragma once
// Rendering one query of a Binding: its SQL file through the Binding's renderer into the
// compiled folder (masked, with the digest beside it), cut into classified statements.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/binding/rendered_statement.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/render/render_slots.h"
#include "kiv-core/src/run/run_event_sink.h"

namespace kiv {

class Renderer;
struct Query;

// Where a query renders to and what the parse pass saw of it.
struct QueryRenderPlace {
    std::filesystem::path project_folder;
    std::filesystem::path compiled_folder;
    // The "source.table" texts the parse pass found the query using.
    std::span<const std::string> parsed_sources;
    RunEventSink sink;
};

// The statements of the query in file order. `tab_error` receives the first "more than one
// SELECT" finding of the Binding and is never cleared; the caller decides when it fails.
RunResult<std::vector<RenderedStatement>> render_query(const QueryRenderPlace& place,
                                                       const Renderer& renderer, const Query& query,
                                                       const std::string& connection,
                                                       std::optional<std::string>& tab_error);

// The same for the query's SQL as rendered already (the planning pass's, when it is the Binding's
// own): written into the compiled folder and cut into statements.
RunResult<std::vector<RenderedStatement>> rendered_query(const QueryRenderPlace& place, const Query& query,
                                                         const std::string& connection,
                                                         std::shared_ptr<const std::string> sql,
                                                         std::optional<std::string>& tab_error);

// Whether the file holds exactly `text`; read and compared a piece at a time, so that a large
// query is never held twice.
bool file_holds(const std::filesystem::path& path, std::string_view text);

// `<compiled folder>/<query name>.sql`, which holds the query's rendered SQL, masked.
std::filesystem::path compiled_sql_path(const std::filesystem::path& compiled_folder,
                                        const std::string& query_name);

// The first use the parse pass didn't see, or none.
std::optional<SourceUse> find_unparsed_source(std::span<const SourceUse> uses,
                                              std::span<const std::string> parsed_sources);

}  // namespace kiv
