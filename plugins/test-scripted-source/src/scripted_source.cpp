/*
 * Plays a source by looking up its answers in a JSON script that is loaded once, in the
 * constructor. Requests it handles are logged before they are answered, so a scripted failure
 * leaves its line in the log as well. An `execute` finds its reply by statement text, has the
 * frames built, and sends header, frames and end in that order. No state changes between requests,
 * so `execute` works without an `open` before it.
 */
#include "plugins/test-scripted-source/src/scripted_source.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "plugins/test-scripted-source/src/script_result.h"

namespace scripted_source {

namespace {

using kiv::HandlerResult;
using Json = nlohmann::ordered_json;
namespace reply = kiv::reply;

// A field of another JSON type counts as missing, so it is left out of the error reply.
std::optional<std::string> text_field(const Json& object, const char* name) {
    auto value = object.find(name);
    if (value == object.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

reply::Error scripted_error(const Json& error) {
    return reply::Error{error.value("message", "the script failed"), text_field(error, "kind"),
                        text_field(error, "code")};
}

}  // namespace

ScriptedSource::ScriptedSource(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_ + ".json");
    // Parsing is told not to throw. A missing file reads as empty text, and like broken JSON it
    // ends as an empty script: no capabilities, and each statement is answered as unknown.
    script_ = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (!script_.is_object()) script_ = Json::object();
}

reply::Hello ScriptedSource::hello() { return hello_as(std::nullopt); }

reply::Hello ScriptedSource::hello_as(const std::optional<kiv::PluginId>& asked) {
    reply::Hello hello;
    // Kind and name both echo what the host asked for, so one program can play different plugins.
    hello.kind = asked ? asked->kind : kiv::PluginKind::source;
    hello.name = asked ? asked->name : "scripted";
    hello.version = "0.0.1";
    hello.capabilities = script_.value("capabilities", std::vector<std::string>{});
    record({{"request", "hello"},
            {"plugin", asked ? kiv::plugin_id_text(*asked) : std::string()},
            {"capabilities", hello.capabilities}});
    return hello;
}

HandlerResult ScriptedSource::handle(const kiv::PluginRequest& request, kiv::RequestContext& context) {
    if (std::holds_alternative<kiv::request::Describe>(request)) {
        record({{"request", "describe"}});
        // The scripted object goes through the protocol's own reader, and one it refuses is
        // answered as an internal error.
        auto described = kiv::read_response_fields("describe", script_.value("describe", Json::object()));
        if (!described) return std::unexpected(reply::Error{described.error().message, "internal", {}});
        return *described;
    }
    if (auto* open = std::get_if<kiv::request::Open>(&request)) {
        record({{"request", "open"},
                {"connection", open->connection},
                {"read_only", open->read_only},
                {"sandbox", open->sandbox}});
        if (auto error = script_.find("open_error"); error != script_.end())
            return std::unexpected(scripted_error(*error));
        return reply::Ok{};
    }
    if (auto* execute = std::get_if<kiv::request::Execute>(&request)) return this->execute(*execute, context);
    return std::unexpected(kiv::unsupported_request(request, "scripted/unsupported"));
}

void ScriptedSource::close() { record({{"request", "close"}}); }

HandlerResult ScriptedSource::execute(const kiv::request::Execute& execute, kiv::RequestContext& context) {
    Json entry = {{"request", "execute"}, {"sql", execute.sql}};
    // Without a limit the key is still written, as null, so `execute` lines in the log have the
    // same fields.
    entry["row_limit"] = execute.row_limit ? Json(*execute.row_limit) : Json(nullptr);
    record(entry);
    const Json replies = script_.value("replies", Json::object());
    // The match is on the exact text; a different space or letter case in the statement misses the
    // reply.
    auto found = replies.find(execute.sql);
    if (found == replies.end())
        return std::unexpected(
            reply::Error{"no scripted reply for: " + execute.sql, "query", "scripted/unknown"});
    const Json& scripted = *found;
    // This comes before the outcome is chosen, so a log line can go with an error or an empty
    // reply too. The flush pushes it out ahead of the answer.
    if (auto line = text_field(scripted, "log")) {
        std::fprintf(stderr, "%s\n", line->c_str());
        std::fflush(stderr);
    }
    // An error wins over `no_result`, and both win over rows in the same reply.
    if (auto error = scripted.find("error"); error != scripted.end())
        return std::unexpected(scripted_error(*error));
    if (scripted.value("no_result", false)) return reply::NoResult{};

    auto limit = script_.value("ignore_row_limit", false) ? std::nullopt : execute.row_limit;
    // Frames are built before the header is sent, so a bad column type gives one plain error and
    // no started result.
    auto frames = result_frames(scripted, limit);
    if (!frames)
        return std::unexpected(reply::Error{frames.error().message, "internal", "scripted/bad-script"});
    reply::Result result;
    // The defaults must stay the same as in `result_frames`, or the header and the schema would
    // name a column differently.
    for (const Json& column : scripted.value("columns", Json::array()))
        result.columns.push_back(column.value("name", "x"));
    if (auto sent = context.reply(result); !sent)
        return std::unexpected(reply::Error{sent.error().message, {}, {}});
    for (const auto& frame : frames->frames) {
        if (auto sent = context.send_arrow(frame); !sent)
            return std::unexpected(reply::Error{sent.error().message, {}, {}});
    }
    return reply::ResultEnd{frames->rows};
}

// The file is opened for appending and closed again within the statement, so a test can read each
// line as soon as the answer arrives.
void ScriptedSource::record(const Json& entry) const {
    std::ofstream(path_ + ".log", std::ios::app) << entry.dump() << "\n";
}

}  // namespace scripted_source
