/*
 * Answers each `write` by draining the data the host streams for it and saving everything as one
 * JSON text. The request itself, turned back into JSON, is the base of the dump; the frames of
 * each result set are then read in request order, and the host's finish is awaited before the
 * fault options are looked at and a file is opened. The one state kept between calls is the name
 * chosen in `hello_as`, which `hello` reports.
 */
#include "plugins/test-format/src/dump_format.h"

#include <algorithm>
#include <array>
#include <fstream>

#include <fmt/format.h>

#include "lib/arrow/dump.h"
#include "lib/arrow/stream_reader.h"

namespace test_format {

namespace {

using kiv::HandlerResult;
using kiv::Json;
namespace reply = kiv::reply;

// Both the offer made in `hello` and the check in `hello_as` read this list, so a name added here
// is offered and accepted at once.
constexpr std::array<const char*, 4> served = {"xlsx", "parquet", "delimited", "fixed_width"};

reply::Error error(std::string message) {
    return reply::Error{std::move(message), "internal", "test-format/failed"};
}

// The request as it came on the wire, without its path.
Json request_json(const kiv::request::Write& write) {
    auto text = kiv::serialize_envelope(std::nullopt, write);
    // A request that can't be serialized starts the dump as an empty object, and erasing a key
    // that isn't there does nothing.
    Json dump = Json::parse(text.value_or("{}"));
    dump.erase("type");
    dump.erase("path");
    return dump;
}

// The columns, batch row counts and rows of one result set's frames.
std::expected<Json, reply::Error> read_result_set(kiv::RequestContext& context) {
    Json columns = Json::array(), batches = Json::array(), rows = Json::array();
    for (;;) {
        auto frame = context.next_arrow();
        if (!frame) return std::unexpected(error(frame.error().message));
        // An empty frame marks the end of this result set, not of the request; the next call of
        // this function goes on with the following set.
        if (!*frame) break;
        auto stream = arrow::read_stream((*frame)->bytes);
        if (!stream) return std::unexpected(error(stream.error().message));
        Json dump = arrow::dump_json(*stream->schema, stream->batches);
        // Each frame is a whole stream with its own schema, so columns are replaced while batches
        // and rows add up: frames of 2 rows and 1 row give batches [2, 1] and three rows under one
        // column list.
        columns = Json::array();
        for (const auto& field : dump["schema"])
            columns.push_back({{"name", field["name"]}, {"type", field["type"]}});
        for (const auto& count : dump["batches"]) batches.push_back(count);
        for (auto& row : dump["rows"]) rows.push_back(std::move(row));
    }
    return Json{{"columns", columns}, {"batches", batches}, {"rows", rows}};
}

std::optional<reply::Error> finish_failure(const Json& options) {
    auto fail = options.find("fail_finish");
    if (fail == options.end()) return std::nullopt;
    reply::Error failure{fail->value("message", "the test format failed at finish"), std::nullopt,
                         std::nullopt};
    // Kind and code stay unset unless the option gives them, so a test can see how the host treats
    // an error that has a message alone.
    if (fail->contains("kind")) failure.kind = (*fail)["kind"].get<std::string>();
    if (fail->contains("code")) failure.code = (*fail)["code"].get<std::string>();
    return failure;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open or write leaves the stream in a failed state, so this one check after the
    // flush covers all three steps.
    return static_cast<bool>(out.flush());
}

}  // namespace

reply::Hello DumpFormat::hello() {
    reply::Hello hello;
    hello.kind = kiv::PluginKind::format;
    hello.name = name_;
    hello.version = KIV_VERSION;
    for (const char* name : served) hello.provides.push_back(kiv::PluginId{kiv::PluginKind::format, name});
    return hello;
}

reply::Hello DumpFormat::hello_as(const std::optional<kiv::PluginId>& asked) {
    // A name outside the list leaves `name_` as it was, which is `xlsx` at the start.
    if (asked && std::find(served.begin(), served.end(), asked->name) != served.end()) name_ = asked->name;
    return hello();
}

HandlerResult DumpFormat::handle(const kiv::PluginRequest& request, kiv::RequestContext& context) {
    if (std::holds_alternative<kiv::request::Describe>(request))
        return reply::Describe{{}, {}, std::nullopt, std::nullopt};
    if (auto* write_request = std::get_if<kiv::request::Write>(&request))
        return write(*write_request, context);
    return std::unexpected(kiv::unsupported_request(request, "test-format/unsupported"));
}

HandlerResult DumpFormat::write(const kiv::request::Write& request, kiv::RequestContext& context) {
    Json dump = request_json(request);
    Json received = Json::array();
    // The request's descriptions set how many result sets are read; all must be drained before the
    // finish can be awaited.
    for (std::size_t i = 0; i < request.result_sets.size(); ++i) {
        auto result_set = read_result_set(context);
        if (!result_set) return std::unexpected(result_set.error());
        received.push_back(std::move(*result_set));
    }
    dump["received"] = std::move(received);
    if (auto finish = context.await_finish(); !finish) return std::unexpected(error(finish.error().message));
    const Json& options = request.options;
    if (auto failure = finish_failure(options)) return std::unexpected(*failure);
    if (!write_text(request.path, dump.dump(2) + "\n"))
        return std::unexpected(error(fmt::format("can't write {}", request.path)));
    reply::Written written;
    // Only the report changes: with path `a.xlsx` and `report_path` `b.xlsx`, the dump is still in
    // `a.xlsx`, and an extra file is `a.xlsx.extra`.
    written.files.push_back(options.value("report_path", request.path));
    if (options.value("extra_file", false)) {
        std::string extra = request.path + ".extra";
        if (!write_text(extra, "extra\n"))
            return std::unexpected(error(fmt::format("can't write {}", extra)));
        written.files.push_back(extra);
    }
    if (options.contains("warn")) written.warnings.push_back(options["warn"].get<std::string>());
    return written;
}

}  // namespace test_format
