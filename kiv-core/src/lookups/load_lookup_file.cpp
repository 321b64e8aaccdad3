/*
 * Loads a lookup in two stages: the file's extension picks a reader that gives a table of texts,
 * then type_lookup_table turns it into typed cells using the declared columns. A failure in either
 * stage comes back as an error Result. check_lookup_files runs the same path for its errors alone
 * and drops the tables.
 */
#include "kiv-core/src/lookups/load_lookup_file.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/lookups/lookup_declarations.h"
#include "kiv-core/src/lookups/lookup_readers.h"
#include "kiv-core/src/lookups/lookup_typing.h"
#include "lib/base/size_text.h"
#include "lib/os/read_file.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

// Wraps the bytes in a shared pointer, so that this default and a caller's `read` give the same
// type.
base::Result<std::shared_ptr<const std::string>> read_shared(const std::filesystem::path& path,
                                                             const LookupLimits& limits) {
    auto bytes = read_lookup_bytes(path, limits);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return std::make_shared<const std::string>(std::move(*bytes));
}

base::Result<TextTable> read_text_table(const std::filesystem::path& path, const Lookup& lookup,
                                        const LookupLimits& limits, const LookupFileReader& read) {
    const std::string extension = lower_extension(lookup.file);
    // Workbooks are read by path, so a given `read` is not called for them.
    if (extension == "xlsx" || extension == "xls") return read_workbook_table(path, lookup.sheet, limits);
    const bool text_file = extension == "csv" || extension == "json" || extension == "jsonl";
    if (!text_file) {
        // What is left is a YAML lookup: its rows were parsed at declaration, so no file is opened
        // here.
        if (!lookup.rows || !lookup.rows->is_array())
            return base::fail("a .yml lookup's rows must be a list of maps");
        return check_lookup_rows(*lookup.rows, limits);
    }
    auto bytes = read ? read(path, limits) : read_shared(path, limits);
    if (!bytes) return std::unexpected(bytes.error());
    // A reference into the string that `bytes` owns; `bytes` must live until the reader returns.
    const std::string& text = **bytes;
    if (!::text::is_valid_utf8(text)) return base::fail("stream did not contain valid UTF-8");
    if (extension == "csv") return read_csv_table(text, limits);
    if (extension == "json") return read_json_table(text, limits);
    return read_json_lines_table(text, limits);
}

}  // namespace

base::Result<std::string> read_lookup_bytes(const std::filesystem::path& path, const LookupLimits& limits) {
    auto file = os::read_file_bounded(path, limits.max_file_bytes);
    if (!file) return base::fail(file.error().message);
    // A file cut off at the limit is refused, since its first part alone could pass for a complete
    // table.
    if (!file->whole)
        return base::fail("the file is larger than the limit of " + base::size_text(limits.max_file_bytes));
    return std::move(file->bytes);
}

base::Result<LookupTable> load_lookup_file(const std::filesystem::path& project_folder, const Lookup& lookup,
                                           const LookupLimits& limits, const LookupFileReader& read) {
    auto table = read_text_table(project_folder / lookup.file, lookup, limits, read);
    if (!table) return std::unexpected(table.error());
    return type_lookup_table(std::move(*table), lookup.columns);
}

void check_lookup_files(const std::filesystem::path& project_folder,
                        const std::map<std::string, Lookup>& lookups, Diagnostics& diagnostics,
                        const LookupLimits& limits) {
    for (const auto& [name, lookup] : lookups) {
        // Each table is freed at the end of its pass, and a failure does not stop the checks of
        // the other lookups.
        auto table = load_lookup_file(project_folder, lookup, limits);
        if (!table)
            push_error(diagnostics, DiagnosticCode::invalid_lookup, lookup.file, std::nullopt,
                       table.error().message);
    }
}

}  // namespace kiv
