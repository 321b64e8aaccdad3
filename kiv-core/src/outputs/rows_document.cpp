/*
 * Writes result sets as JSON documents, one file per set, by streaming the spool batch by batch.
 * write_rows_documents checks all file names first, then has write_rows_json convert each spool
 * through a DocumentWriter. The writer keeps its first error, so callers may write several pieces
 * and ask once, but they must end with flush to learn of a late failure.
 */
#include "kiv-core/src/outputs/rows_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/results/result_json.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-protocol/src/wire/json_text.h"
#include "lib/arrow/file_reader.h"
#include "lib/os/in_place_file.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

// The result of fclose is dropped, so an error that shows up only on closing goes unreported;
// flush comes first for that reason.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes through the C library's buffer of 8192 bytes; remembers the first failure.
class DocumentWriter {
  public:
    static base::Result<DocumentWriter> create(const fs::path& path) {
        // In place, but never through a link or into a file that has another name as well.
        auto opened = os::open_emptied_in_place(path);
        if (!opened)
            return base::fail(fmt::format("can't create {}: {}", slash_path(path), opened.error().message));
        // The stream owns the descriptor only if fdopen succeeds. It is released from `opened`
        // after that, so on failure `opened` still closes it and on success it isn't closed twice.
        std::FILE* file = ::fdopen(opened->get(), "wb");
        if (!file)
            return base::fail(fmt::format("can't create {}: {}", slash_path(path), std::strerror(errno)));
        (void)opened->release();
        // The buffer has to be set before the first write to the stream.
        std::setvbuf(file, nullptr, _IOFBF, 8192);
        return DocumentWriter(file, path);
    }
    void write(std::string_view text) {
        // After a failure further writes do nothing, which keeps the first cause. EIO stands in
        // when errno is zero, because a zero `error_` means no failure.
        if (error_ == 0 && std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size())
            error_ = errno ? errno : EIO;
    }
    base::Result<void> check() const {
        if (error_ != 0)
            return base::fail(fmt::format("can't write {}: {}", slash_path(path_), std::strerror(error_)));
        return {};
    }
    base::Result<void> flush() {
        if (error_ == 0 && std::fflush(file_.get()) != 0) error_ = errno ? errno : EIO;
        return check();
    }

  private:
    DocumentWriter(std::FILE* file, fs::path path) : file_(file), path_(std::move(path)) {}
    std::unique_ptr<std::FILE, FileCloser> file_;
    fs::path path_;
    int error_ = 0;
};

}  // namespace

// Holds one batch of rows in memory at a time. The spool is opened before the output is emptied,
// so an unreadable spool leaves an existing document as it was. `row_count` is the caller's figure
// and goes out ahead of the rows, not counted from them.
base::Result<void> write_rows_json(const fs::path& spool, const fs::path& output, std::uint64_t row_count) {
    auto reader = arrow::FileReader::open(spool.string());
    if (!reader) return std::unexpected(reader.error());
    std::string text = "{\"schema_version\":\"kiv/rows/v1\",\"columns\":";
    append_json_text(text, schema_columns(*(*reader)->schema()));
    text += fmt::format(",\"row_count\":{},\"rows\":[", row_count);
    auto writer = DocumentWriter::create(output);
    if (!writer) return std::unexpected(writer.error());
    writer->write(text);
    // Lives across batches, so the comma between two batches isn't lost: batches of two rows and
    // one row give `r1,r2` and then `,r3`.
    bool first = true;
    for (std::size_t i = 0; i < (*reader)->num_batches(); ++i) {
        auto batch = (*reader)->read_batch(i);
        if (!batch) return std::unexpected(batch.error());
        Json rows = Json::array();
        collect_row_values(*batch, rows);
        text.clear();
        for (const auto& row : rows) {
            if (!first) text += ',';
            first = false;
            append_json_text(text, row);
        }
        writer->write(text);
        // Checked after every batch, so a full disk ends the work without converting the rest of
        // the spool.
        if (auto written = writer->check(); !written) return written;
    }
    writer->write("]}\n");
    return writer->flush();
}

// A run without a set writes to a folder named `default`. An absolute `output_json` replaces the
// project folder, as joining paths does.
fs::path rows_document_folder(const BindingState& state, const std::string& output_json,
                              const std::optional<std::string>& set) {
    return project_folder(state) / output_json / state.context.report->name / set.value_or("default");
}

// The names of all documents are checked before a folder or file is made, so a refused name leaves
// nothing behind.
RunResult<void> write_rows_documents(const BindingState& state, const fs::path& folder) {
    std::map<std::string, std::string> documents;  // file name to the query that writes it
    for (const auto& result_set : state.result_sets) {
        // A tab name is a bare file name here: a separator would lead out of the folder.
        if (result_set.name.find_first_of("/\\") != std::string::npos)
            return run_failure(DiagnosticCode::run_failed,
                               fmt::format("`{}` can't be used in a file name", result_set.name));
        // On a duplicate name emplace keeps the earlier entry and returns it, which is how the
        // message can name both queries.
        auto [first, inserted] = documents.emplace(result_set.name + ".json", result_set.query);
        if (!inserted)
            return run_failure(
                DiagnosticCode::run_failed,
                fmt::format("the queries `{}` and `{}` would both write the rows document {}; give them "
                            "different `tab_name:`s",
                            first->second, result_set.query, first->first));
    }
    std::error_code created;
    fs::create_directories(folder, created);
    if (created) return run_failure(DiagnosticCode::run_failed, created.message());
    // Stops at the first document that fails; those written before it stay.
    for (const auto& result_set : state.result_sets) {
        auto written =
            write_rows_json(result_set.spool_path, folder / (result_set.name + ".json"), result_set.rows);
        if (!written) return run_failure(DiagnosticCode::run_failed, written.error().message);
    }
    return {};
}

}  // namespace kiv
