/*
 * Plays a scripted series of replies, Arrow frames, delays and crashes in answer to requests. An
 * `Open` request loads the script into `script_`, and each `Execute` then walks its steps from the
 * first, so `Open` has to succeed before `Execute` does anything. Intermediate output goes out
 * through the request context, while the final reply is the handler's return value. Some steps
 * never return: they end the process or block for good. The close flag in the same script decides
 * whether `close` comes back.
 */
#include "plugins/test-chaos/src/chaos_source.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "lib/arrow/builder.h"
#include "lib/arrow/stream_writer.h"

// POSIX leaves this declaration to the program; the spawned child gets its environment through it.
extern char** environ;

namespace chaos_plugin {

namespace {

using kiv::HandlerResult;
using kiv::Json;
using kiv::Response;
namespace reply = kiv::reply;

[[noreturn]] void hang() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// A value of another type counts as absent, so in `execute` a step like {"garbage": 5} isn't taken
// as garbage and falls through to the later checks.
std::optional<std::string> text_field(const Json& step, const char* name) {
    auto value = step.find(name);
    if (value == step.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Builds a reply without sending it; `execute` decides whether it is sent midway or returned. A
// tag that matches none of the names gives Ok, just as "ok" does.
Response scripted_reply(const Json& step) {
    auto tag = step.value("reply", "");
    if (tag == "result") return reply::Result{{step.value("column", "x")}};
    if (tag == "result_end") return reply::ResultEnd{step.value("rows", std::uint64_t{0})};
    if (tag == "no_result") {
        reply::NoResult none;
        // Without the key the count keeps its default, so a script can tell an unreported count
        // from an explicit 0.
        if (step.contains("rows_affected")) none.rows_affected = step["rows_affected"].get<std::uint64_t>();
        return none;
    }
    if (tag == "error")
        return reply::Error{step.value("message", "the script failed"), text_field(step, "kind"),
                            text_field(step, "code")};
    return reply::Ok{};
}

// The column's type, wrapped in `nesting` lists.
arrow::DataType column_type(const Json& spec) {
    auto type = spec.value("type", "int64") == "utf8" ? arrow::utf8() : arrow::int64();
    // Each pass wraps the type built so far: nesting 2 over int64 gives a list of lists of int64.
    // Zero or a negative depth leaves the plain type.
    for (int depth = spec.value("nesting", 0); depth > 0; --depth)
        type = arrow::list(arrow::field("item", type));
    return type;
}

// One Arrow IPC stream of `rows` rows (0, 1, 2, ...) in one batch; none when `rows` is absent,
// so that the stream carries the schema alone.
std::vector<std::byte> arrow_frame(const Json& spec) {
    auto schema = std::make_shared<arrow::Schema>();
    schema->fields = {arrow::field(spec.value("column", "x"), column_type(spec))};
    std::vector<arrow::RecordBatch> batches;
    // Presence matters, not the value: "rows": 0 still adds a batch, an empty one, while leaving
    // the key out adds none.
    if (spec.contains("rows")) {
        auto rows = spec["rows"].get<std::int64_t>();
        arrow::ArrayData column;
        if (spec.value("type", "int64") == "utf8") {
            arrow::Utf8Builder texts;
            // With rows 3 the texts are "row 0", "row 1" and "row 2".
            for (std::int64_t i = 0; i < rows; ++i) texts.append("row " + std::to_string(i));
            column = *texts.finish();
        } else {
            arrow::Int64Builder numbers;
            for (std::int64_t i = 0; i < rows; ++i) numbers.append(i);
            column = numbers.finish();
        }
        batches.push_back(*arrow::make_record_batch(schema, {std::move(column)}));
    }
    auto bytes = arrow::write_stream(schema, batches);
    if (!bytes) {
        std::fprintf(stderr, "chaos: %s\n", bytes.error().message.c_str());
        // A stream that can't be built ends the process with status 3 instead of becoming an error
        // reply, so a broken script isn't mistaken for a scripted fault.
        std::_Exit(3);
    }
    // Bytes come off the end, so the schema at the front survives a small cut: a 400-byte stream
    // with truncate 8 keeps its first 392.
    if (auto cut = spec.value("truncate", std::size_t{0}); cut > 0) bytes->resize(bytes->size() - cut);
    return std::move(*bytes);
}

// A child in the plugin's process group that keeps the plugin's stderr open.
void start_grandchild() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdout carries the protocol frames, so the child must not inherit it, or the host would see
    // no end of output while the child lives. Stderr has no action here and is therefore
    // inherited, which is the point of the step.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char sleep_path[] = "/bin/sleep";
    char hour[] = "3600";
    char* args[] = {sleep_path, hour, nullptr};
    pid_t pid = 0;
    // Null attributes keep the child in this process group. Nothing waits for it, so it can
    // outlive the plugin.
    posix_spawn(&pid, sleep_path, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
}

// The header and a few bytes of a large `A` frame, then the signal: a plugin that dies while it
// sends a result.
[[noreturn]] void die_mid_frame(int signal) {
    // The first four bytes are the big-endian length: 0x00523D49 is 5389641. The tag `A` and four
    // payload bytes follow, so a reader is left waiting for the rest. The write bypasses the
    // request context, which would send only whole frames.
    const unsigned char start[] = {0x00, 0x52, 0x3D, 0x49, 'A', 0xFF, 0xFF, 0xFF, 0xFF};
    (void)::write(STDOUT_FILENO, start, sizeof start);
    std::fflush(stderr);
    ::kill(::getpid(), signal);
    // Reached when the signal doesn't end the process, for instance signal 0 or an ignored one; it
    // also keeps the [[noreturn]] promise.
    std::_Exit(99);
}

}  // namespace

reply::Hello ChaosSource::hello() {
    reply::Hello hello;
    hello.kind = kiv::PluginKind::source;
    hello.name = "chaos";
    hello.version = "0.0.1";
    hello.capabilities = {"sessions"};
    return hello;
}

// `Describe` needs no script, so it works before `Open`. Request types not handled here get an
// error reply.
HandlerResult ChaosSource::handle(const kiv::PluginRequest& request, kiv::RequestContext& context) {
    if (std::holds_alternative<kiv::request::Describe>(request))
        return reply::Describe{{}, {}, "\"", std::nullopt};
    if (auto* r = std::get_if<kiv::request::Open>(&request)) return open(*r);
    if (auto* r = std::get_if<kiv::request::Execute>(&request)) return execute(*r, context);
    return std::unexpected(kiv::unsupported_request(request, "chaos/unsupported"));
}

// Before a successful `Open` there is no script, and this returns at once.
void ChaosSource::close() {
    if (script_ && script_->hang_on_close) hang();
}

HandlerResult ChaosSource::open(const kiv::request::Open& open) {
    auto path = open.connection.find("script");
    if (path == open.connection.end() || !path->is_string())
        return std::unexpected(
            reply::Error{"the connection has no `script` setting", "config", "chaos/bad-setting"});
    auto script = read_chaos_script(path->get<std::string>());
    if (!script) return std::unexpected(reply::Error{script.error().message, "config", "chaos/bad-setting"});
    // Assigned only after the read succeeded, so a failed `Open` leaves any earlier script in
    // force; a second successful one replaces it.
    script_ = std::move(*script);
    return reply::Ok{};
}

// The checks run in a fixed order and the first match wins: a step with both `reply` and `arrow`
// plays only the reply. A step that matches nothing is skipped. Exceptions aside, the loop is left
// early only by a reply in last place or by a step that never returns.
HandlerResult ChaosSource::execute(const kiv::request::Execute& execute, kiv::RequestContext& context) {
    if (!script_) return std::unexpected(reply::Error{"send `open` first", "usage", "chaos/not-open"});
    const auto& steps = script_->execute;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        if (step.contains("reply")) {
            auto response = scripted_reply(step);
            // For [ok, sleep, result] the ok goes out through the context at index 0, and the
            // result at index 2 is returned as the answer.
            if (i + 1 == steps.size()) return response;
            (void)context.reply(response);
        } else if (auto spec = step.find("arrow"); spec != step.end()) {
            (void)context.send_arrow(arrow_frame(*spec));
        } else if (auto garbage = text_field(step, "garbage")) {
            (void)context.send_arrow(std::as_bytes(std::span(*garbage)));
        } else if (auto line = text_field(step, "log")) {
            std::fprintf(stderr, "%s\n", line->c_str());
            std::fflush(stderr);
        } else if (step.value("log_sql", false)) {
            std::fprintf(stderr, "running %s\n", execute.sql.c_str());
            std::fflush(stderr);
        } else if (step.contains("sleep_ms")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
        } else if (step.value("wait_cancel", false)) {
            // With `ignore_cancel` set the condition is true before the cancel state is even read,
            // so the loop never ends. Otherwise a cancel is noticed within about 5 ms.
            while (script_->ignore_cancel || !context.cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (step.value("grandchild", false)) {
            start_grandchild();
        } else if (step.contains("die_mid_frame")) {
            die_mid_frame(step["die_mid_frame"].get<int>());
        } else if (step.contains("exit")) {
            std::fflush(stderr);
            // Ends without running destructors or exit handlers, so no closing reply is sent.
            std::_Exit(step["exit"].get<int>());
        } else if (step.value("hang", false)) {
            hang();
        }
    }
    // Also reached by an empty script and by one whose last step isn't a reply, even if earlier
    // replies were already sent.
    return std::unexpected(reply::Error{"the script ended without a reply", "internal", "chaos/no-reply"});
}

}  // namespace chaos_plugin
