#include "kiv-protocol/src/host/plugin_process.h"

#include <cstdio>
#include <cstdlib>
#include <shared_mutex>

#include "kiv-protocol/src/host/host_timings.h"
#include "kiv-protocol/src/wire/identity.h"
#include "kiv-protocol/src/wire/requests.h"
#include "lib/os/signals.h"
#include "lib/os/system.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

std::shared_mutex mask_lock;
PluginTextMask text_mask;

// The plugins running now. Made when the first one starts, so that a command that starts none
// pays for it neither at start nor at exit.
struct PluginRegistry {
    std::mutex lock;
    std::vector<RunningPlugin> plugins;
};

PluginRegistry& plugin_registry() {
    static PluginRegistry registry;
    return registry;
}

std::atomic<std::uint64_t> next_registry_id{1};

// The most an unprivileged process may ask for by default: with 64 KiB pipes, a run of a million
// rows switched between kiv and its plugins about 3,000 times.
constexpr std::size_t plugin_pipe_bytes = 1 << 20;

void frame_reader_thread(std::shared_ptr<FrameQueue> queue, os::Fd stdout_pipe) {
    BufferedReader reader(std::move(stdout_pipe));
    for (;;) {
        ReadOutcome outcome = read_frame(reader);
        bool failed = !outcome.has_value();
        if (!queue->push(std::move(outcome)) || failed) break;
    }
    queue->close_sending_end();
}

PluginLogSink current_sink(LogRelay& relay) {
    std::lock_guard lock(relay.lock);
    return relay.sink;
}

void deliver_line(const std::string& label, LogRelay& relay, RecentLines& recent, std::string line) {
    line = mask_plugin_text(line);
    // Called outside the relay's lock: a sink may take its time.
    if (PluginLogSink sink = current_sink(relay); sink && *sink) (*sink)(label, line);
    std::lock_guard lock(recent.lock);
    if (recent.lines.size() == RecentLines::limit) recent.lines.pop_front();
    recent.lines.push_back(std::move(line));
}

// After a line that isn't UTF-8 no more lines are delivered, but stderr is still drained so that
// a plugin that keeps logging never blocks on a full pipe.
void log_pump_thread(std::string label, std::shared_ptr<LogRelay> relay, std::shared_ptr<RecentLines> recent,
                     std::promise<void> done, os::Fd stderr_pipe) {
    BufferedReader reader(std::move(stderr_pipe));
    std::string line;
    bool delivering = true;
    std::byte buffer[pipe_buffer_size];
    for (;;) {
        auto n = reader.read_some(buffer);
        if (!n || *n == 0) break;
        if (!delivering) continue;
        std::string_view chunk(reinterpret_cast<const char*>(buffer), *n);
        for (;;) {
            auto newline = chunk.find('\n');
            if (newline == std::string_view::npos) {
                line.append(chunk);
                break;
            }
            line.append(chunk.substr(0, newline));
            chunk.remove_prefix(newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!text::is_valid_utf8(line)) {
                delivering = false;
                break;
            }
            deliver_line(label, *relay, *recent, std::move(line));
            line.clear();
        }
    }
    if (delivering && !line.empty() && text::is_valid_utf8(line))
        deliver_line(label, *relay, *recent, std::move(line));
    done.set_value();
}

void unregister(std::uint64_t registry_id) {
    PluginRegistry& registry = plugin_registry();
    std::lock_guard lock(registry.lock);
    std::erase_if(registry.plugins,
                  [&](const RunningPlugin& plugin) { return plugin.registry_id == registry_id; });
}

std::vector<std::pair<std::string, std::string>> child_environment(
    std::vector<std::pair<std::string, std::string>> extra) {
    std::vector<std::pair<std::string, std::string>> environment;
    if (!os::environment_variable("KIV_INTERACTIVE")) {
        bool interactive = os::stderr_is_terminal() && os::stdin_is_terminal();
        environment.emplace_back("KIV_INTERACTIVE", interactive ? "1" : "0");
    }
    for (auto& pair : extra) environment.push_back(std::move(pair));
    return environment;
}

}  // namespace

void set_plugin_text_mask(PluginTextMask mask) {
    std::unique_lock lock(mask_lock);
    text_mask = std::move(mask);
}

std::string mask_plugin_text(std::string_view text) {
    std::shared_lock lock(mask_lock);
    if (!text_mask) return std::string(text);
    return text_mask(text);
}

PluginResult<PluginProcess> spawn_plugin(const std::filesystem::path& executable, PluginLogSink sink,
                                         std::vector<std::pair<std::string, std::string>> extra_environment,
                                         std::optional<std::filesystem::path> working_folder) {
    // A write to a plugin that has died must fail, never end this program.
    static std::once_flag sigpipe_once;
    std::call_once(sigpipe_once, os::ignore_sigpipe);

    // The label names the plugin in every message, so bytes that aren't UTF-8 are replaced.
    std::string label = text::to_utf8_lossy(executable.filename().string());
    os::SpawnOptions options;
    options.program = executable;
    options.working_folder = std::move(working_folder);
    options.environment = child_environment(std::move(extra_environment));
    auto spawned = os::spawn(options);
    if (!spawned) return plugin_failure(plugin_errors::Spawn{label, spawned.error().message});

    // Results cross these two pipes batch by batch, a few MiB each.
    os::widen_pipe(spawned->stdin_write.get(), plugin_pipe_bytes);
    os::widen_pipe(spawned->stdout_read.get(), plugin_pipe_bytes);

    PluginProcess process;
    process.label = label;
    process.executable = executable;
    process.log_relay = std::make_shared<LogRelay>();
    process.log_relay->sink = std::move(sink);
    process.stdin = std::make_shared<StdinSlot>();
    process.stdin->writer.emplace(std::move(spawned->stdin_write));
    process.frames = std::make_shared<FrameQueue>();
    std::thread(frame_reader_thread, process.frames, std::move(spawned->stdout_read)).detach();
    process.recent_lines = std::make_shared<RecentLines>();
    std::promise<void> log_done;
    process.log_thread_done = log_done.get_future();
    process.log_thread.emplace(log_pump_thread, label, process.log_relay, process.recent_lines,
                               std::move(log_done), std::move(spawned->stderr_read));
    process.expected = parse_kind_executable_name(label);
    process.child = std::make_shared<ChildSlot>();
    process.child->child = std::move(spawned->child);
    process.current_request = std::make_shared<std::atomic<std::uint64_t>>(0);
    process.registry_id = next_registry_id.fetch_add(1);
    {
        PluginRegistry& registry = plugin_registry();
        std::lock_guard lock(registry.lock);
        registry.plugins.push_back(
            {process.registry_id, process.stdin, process.current_request, process.child});
    }
    return process;
}

base::Result<std::optional<os::ExitStatus>> try_wait_child(ChildSlot& child) {
    std::lock_guard lock(child.lock);
    return child.child.try_wait();
}

base::Result<std::optional<os::ExitStatus>> wait_child_for(ChildSlot& child,
                                                           std::chrono::milliseconds limit) {
    auto now = try_wait_child(child);
    if (!now || *now) return now;
    // The child is set once at start and lives as long as its slot, so it can be waited on
    // without the lock.
    child.child.await_exit(limit);
    return try_wait_child(child);
}

PluginError exited_error(const PluginProcess& process) {
    const auto& timings = host_timings();
    std::optional<std::uint32_t> status;
    std::optional<int> signal;
    auto exited = wait_child_for(*process.child, timings.exit_wait);
    if (exited && *exited) {
        status = (*exited)->code;
        // A plugin that the host killed reports exit code 1, as on other systems.
        if ((*exited)->signal && (*exited)->code != 1) signal = (*exited)->signal;
    }
    std::this_thread::sleep_for(timings.exit_pause);
    std::vector<std::string> lines;
    {
        std::lock_guard lock(process.recent_lines->lock);
        lines.assign(process.recent_lines->lines.begin(), process.recent_lines->lines.end());
    }
    return PluginError{plugin_errors::Exited{process.label, status, std::move(lines), signal}};
}

PluginProcess::~PluginProcess() {
    if (!child) return;  // moved from
    const auto& timings = host_timings();
    unregister(registry_id);
    {
        std::lock_guard lock(stdin->lock);
        stdin->writer.reset();
    }
    (void)wait_child_for(*child, timings.drop_wait);
    {
        // Killing the group also ends grandchildren that still hold the plugin's pipes.
        std::lock_guard lock(child->lock);
        (void)child->child.terminate();
        (void)child->child.wait();
    }
    if (log_thread) {
        // A grandchild that still holds stderr would keep the pump going: it is left behind.
        if (log_thread_done.wait_for(timings.log_join_limit) == std::future_status::ready)
            log_thread->join();
        else
            log_thread->detach();
    }
    frames->close_receiving_end();
}

PluginLogSink plugin_log_sink(const PluginProcess& process) { return current_sink(*process.log_relay); }

void redirect_plugin_log(PluginProcess& process, PluginLogSink sink) {
    {
        std::lock_guard lock(process.log_relay->lock);
        process.log_relay->sink = std::move(sink);
    }
    std::lock_guard lock(process.recent_lines->lock);
    process.recent_lines->lines.clear();
}

bool has_capability(const PluginProcess& process, std::string_view name) {
    if (!process.hello) return false;
    for (const auto& capability : process.hello->capabilities) {
        if (capability == name) return true;
    }
    return false;
}

const HelloInfo& hello_info(const PluginProcess& process) {
    if (!process.hello) {
        std::fputs("handshake completed\n", stderr);
        std::abort();
    }
    return *process.hello;
}

std::vector<RunningPlugin> running_plugins() {
    PluginRegistry& registry = plugin_registry();
    std::lock_guard lock(registry.lock);
    return registry.plugins;
}

namespace {

// Every holder of the lock calls this once it has let go, and so does a cancel after it left
// its request: whichever comes last finds the lock free and sends it.
void send_pending_cancel(StdinSlot& slot) {
    if (slot.pending_cancel.load() == 0) return;
    std::unique_lock lock(slot.lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    std::uint64_t id = slot.pending_cancel.exchange(0);
    if (id != 0 && slot.writer) (void)send_json_frame(*slot.writer, id, request::Cancel{});
}

}  // namespace

bool write_to_stdin(StdinSlot& slot, const std::function<base::Result<void>(BufferedWriter&)>& write) {
    bool written = false;
    {
        std::lock_guard lock(slot.lock);
        written = slot.writer && write(*slot.writer).has_value();
    }
    send_pending_cancel(slot);
    return written;
}

bool send_cancel(const RunningPlugin& plugin) {
    std::uint64_t id = plugin.current_request->load();
    if (id == 0) return false;
    // A write that waits on a plugin that reads slowly, or not at all, holds this lock; the stop
    // must not wait on it. The cancel is left for that write to send when it ends.
    std::unique_lock lock(plugin.stdin->lock, host_timings().cancel_lock_wait);
    if (!lock.owns_lock()) {
        plugin.stdin->pending_cancel.store(id);
        send_pending_cancel(*plugin.stdin);
        return false;
    }
    if (!plugin.stdin->writer) return false;
    return send_json_frame(*plugin.stdin->writer, id, request::Cancel{}).has_value();
}

std::size_t cancel_running_plugins() {
    std::size_t sent = 0;
    for (const auto& plugin : running_plugins()) sent += send_cancel(plugin) ? 1 : 0;
    return sent;
}

void kill_registered_plugin(const RunningPlugin& plugin) {
    std::lock_guard lock(plugin.child->lock);
    (void)plugin.child->child.terminate();
}

void kill_running_plugins() {
    for (const auto& plugin : running_plugins()) kill_registered_plugin(plugin);
}

PluginLogSink discard_plugin_log() {
    static const PluginLogSink discard =
        std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
            [](std::string_view, std::string_view) {});
    return discard;
}

}  // namespace kiv
