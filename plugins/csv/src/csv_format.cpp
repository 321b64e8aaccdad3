/*
 * Answers the host's requests to the CSV format plugin: what it is, which options it takes,
 * whether given options are valid, and the writing of a file. A write reads its options, creates
 * the output file and then pulls each result set frame by frame from the request's context into
 * one `CsvWriter`. The file is committed only after the host's finish and a successful flush, so a
 * return on an error or a cancellation comes before the commit. Failures go back as error replies
 * with a kind and a code under `csv/`.
 */
#include "plugins/csv/src/csv_format.h"

#include <fmt/format.h>

#include "lib/arrow/stream_reader.h"
#include "plugins/csv/src/csv_options.h"
#include "plugins/csv/src/csv_writer.h"
#include "plugins/csv/src/output_file.h"

namespace csv_plugin {

namespace {

using kiv::HandlerResult;
namespace reply = kiv::reply;

// Callers give only the last part of the code: "bad-data" becomes "csv/bad-data".
reply::Error error(std::string message, const char* kind, const char* code) {
    return reply::Error{std::move(message), kind, fmt::format("csv/{}", code)};
}

// Writes the frames of one result set, up to its `result_set_end`. Every frame is a stream of
// its own; all of them must have the schema of the first.
HandlerResult write_result_set(CsvWriter& writer, bool header, kiv::RequestContext& context) {
    std::shared_ptr<const arrow::Schema> schema;
    for (;;) {
        // Checked before each frame, so a cancelled write stops between batches and not in the
        // middle of one.
        if (context.cancelled())
            return std::unexpected(error("the write was cancelled", "cancelled", "cancelled"));
        auto frame = context.next_arrow();
        if (!frame) return std::unexpected(error(frame.error().message, "internal", "protocol"));
        // No error but no frame either marks the end of this result set; the next call to this
        // function goes on with the set after it.
        if (!*frame) return reply::Ok{};
        auto stream = arrow::read_stream((*frame)->bytes);
        if (!stream) return std::unexpected(error(stream.error().message, "internal", "bad-data"));
        // The first frame fixes the schema and writes the header line, even if it holds no
        // batches. A set that ends without a frame has no schema, so it gets no header.
        if (!schema) {
            schema = stream->schema;
            if (header) writer.header(*schema);
        } else if (!(*stream->schema == *schema)) {
            return std::unexpected(
                error("a batch of a result set has another schema than its first", "internal", "bad-data"));
        }
        // Returns nothing to check here; a failed write is reported by the flush in
        // `CsvFormat::write`.
        for (const auto& batch : stream->batches) writer.rows(batch);
    }
}

}  // namespace

reply::Hello CsvFormat::hello() {
    reply::Hello hello;
    hello.kind = kiv::PluginKind::format;
    hello.name = "csv";
    hello.version = KIV_VERSION;
    hello.capabilities = {"validate"};
    return hello;
}

HandlerResult CsvFormat::handle(const kiv::PluginRequest& request, kiv::RequestContext& context) {
    if (std::holds_alternative<kiv::request::Describe>(request))
        return reply::Describe{{}, csv_option_fields(), std::nullopt, std::nullopt};
    if (auto* validate = std::get_if<kiv::request::Validate>(&request))
        return reply::Validated{csv_option_problems(validate->options), {}};
    if (auto* write_request = std::get_if<kiv::request::Write>(&request))
        return write(*write_request, context);
    return std::unexpected(kiv::unsupported_request(request, "csv/unsupported"));
}

HandlerResult CsvFormat::write(const kiv::request::Write& request, kiv::RequestContext& context) {
    // Options are checked before the file is created, so a bad one leaves the output path
    // untouched.
    auto options = read_csv_options(request.options);
    if (!options) return std::unexpected(error(options.error(), "config", "bad-option"));
    auto file = OutputFile::create(request.path);
    if (!file) return std::unexpected(error(file.error().message, "internal", "write-failed"));
    // The writer works on the file's stream, so `file` is declared first and destroyed last.
    CsvWriter writer(file->stream(), options->delimiter);
    for (std::size_t i = 0; i < request.result_sets.size(); ++i) {
        // A blank line stands between sets, not after the last: three sets get two.
        if (i > 0) writer.blank_line();
        auto written = write_result_set(writer, options->header, context);
        if (!written) return written;
    }
    // All result sets are read by now, but the host still has to confirm the end.
    if (auto finish = context.await_finish(); !finish)
        return std::unexpected(error(finish.error().message, "internal", "protocol"));
    // The flush must come before the commit, so that output the writer can't deliver fails the
    // request while the file is still uncommitted.
    if (auto flushed = writer.flush(); !flushed)
        return std::unexpected(error(fmt::format("can't write {}: {}", request.path, flushed.error().message),
                                     "internal", "write-failed"));
    if (auto committed = file->commit(); !committed)
        return std::unexpected(error(committed.error().message, "internal", "write-failed"));
    return reply::Written{{request.path}, {}};
}

}  // namespace csv_plugin
