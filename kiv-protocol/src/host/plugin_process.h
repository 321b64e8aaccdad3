#pragma once
// A started plugin: the child process on three pipes, the frame-reader thread that queues what
// it writes on stdout, the log-pump thread that turns its stderr into lines, and the process-wide
// list of running plugins through which a stop reaches every plugin.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kiv-protocol/src/host/plugin_error.h"
#include "kiv-protocol/src/wire/buffered_io.h"
#include "kiv-protocol/src/wire/frame_queue.h"
#include "kiv-protocol/src/wire/identity.h"
#include "kiv-protocol/src/wire/replies.h"
#include "lib/arrow/sink.h"
#include "lib/os/process.h"

namespace kiv {

// Receives (plugin label, line) for every stderr line and every `log` or `progress` reply; called
// from several threads at once.
using PluginLogSink = std::shared_ptr<const std::function<void(std::string_view, std::string_view)>>;

// A sink that drops every line: for callers to whom what a plugin logs is no part of the result.
PluginLogSink discard_plugin_log();

// Masks secrets in a plugin's log line before it is shown or kept. Set once by whoever holds the
// secret store; without one, lines pass unchanged.
using PluginTextMask = std::function<std::string(std::string_view)>;
void set_plugin_text_mask(PluginTextMask mask);
std::string mask_plugin_text(std::string_view text);

struct HelloInfo {
    std::string name;
    std::string version;
    std::vector<std::string> capabilities;
    std::vector<PluginId> provides;
};

struct StdinSlot {
    std::timed_mutex lock;
    std::optional<BufferedWriter> writer;
    // The request a `cancel` names that found the lock held by a write in flight (a plugin
    // that reads slowly makes the host's writes wait); whoever releases the lock next sends it.
    std::atomic<std::uint64_t> pending_cancel{0};
};

// Writes under the lock (false when there is no writer or the write fails), then sends a
// `cancel` that came meanwhile.
bool write_to_stdin(StdinSlot& slot, const std::function<base::Result<void>(BufferedWriter&)>& write);

struct ChildSlot {
    std::mutex lock;
    os::Child child;
};

// Where a plugin's lines go: the sink its handshake was given, until a kept plugin passes to its
// next user, who points it at its own (redirect_plugin_log).
struct LogRelay {
    std::mutex lock;
    PluginLogSink sink;
};

struct RecentLines {
    static constexpr std::size_t limit = 20;
    std::mutex lock;
    std::deque<std::string> lines;
};

class PluginProcess {
  public:
    PluginProcess() = default;
    PluginProcess(PluginProcess&&) = default;
    PluginProcess& operator=(PluginProcess&&) = delete;
    PluginProcess(const PluginProcess&) = delete;
    ~PluginProcess();  // ends the plugin by force (drop_plugin)

    std::shared_ptr<FrameQueue> frames;
    std::string label;
    std::filesystem::path executable;
    std::optional<HelloInfo> hello;
    std::uint32_t protocol_version = 0;
    PluginKind kind = PluginKind::source;
    std::optional<PluginId> expected;
    std::optional<ReadOutcome> stashed;
    std::shared_ptr<ChildSlot> child;
    std::shared_ptr<StdinSlot> stdin;
    std::shared_ptr<LogRelay> log_relay;
    std::shared_ptr<std::atomic<std::uint64_t>> current_request;
    std::shared_ptr<RecentLines> recent_lines;
    std::uint64_t registry_id = 0;
    std::uint64_t next_request_id = 0;
    std::future<void> log_thread_done;
    std::optional<std::thread> log_thread;
    std::uint32_t delivery_attempts = 1;
    // The Arrow stream of the batch being sent; its memory is kept for the next batch, so a
    // result streamed batch by batch doesn't fault in fresh pages for each one.
    arrow::ByteSink send_buffer;
};

PluginResult<PluginProcess> spawn_plugin(const std::filesystem::path& executable, PluginLogSink sink,
                                         std::vector<std::pair<std::string, std::string>> extra_environment,
                                         std::optional<std::filesystem::path> working_folder);

// Without waiting: the exit status, none while it runs.
base::Result<std::optional<os::ExitStatus>> try_wait_child(ChildSlot& child);
// Waits up to the limit on the child itself (no sleeping poll): the exit status once it has
// ended, none when it still runs. The slot's lock is not held while waiting, so a kill can come.
base::Result<std::optional<os::ExitStatus>> wait_child_for(ChildSlot& child, std::chrono::milliseconds limit);

// The exit error of a plugin whose output has ended: its status when it exits soon, and its
// last stderr lines.
PluginError exited_error(const PluginProcess& process);

// The sink the plugin's lines go to now.
PluginLogSink plugin_log_sink(const PluginProcess& process);
// Sends the plugin's later lines, from its standard error and its `log` and `progress` replies,
// to `sink`, and forgets the lines it wrote before: it now works for someone else.
void redirect_plugin_log(PluginProcess& process, PluginLogSink sink);

bool has_capability(const PluginProcess& process, std::string_view name);
// Every handle that passed the handshake has one; asking any other is a broken invariant.
const HelloInfo& hello_info(const PluginProcess& process);

struct RunningPlugin {
    std::uint64_t registry_id = 0;
    std::shared_ptr<StdinSlot> stdin;
    std::shared_ptr<std::atomic<std::uint64_t>> current_request;
    std::shared_ptr<ChildSlot> child;
};

std::vector<RunningPlugin> running_plugins();
bool send_cancel(const RunningPlugin& plugin);
std::size_t cancel_running_plugins();
void kill_registered_plugin(const RunningPlugin& plugin);
void kill_running_plugins();

}  // namespace kiv
