#include "kiv-protocol/src/host/idle_plugins.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kiv-protocol/src/host/handshake.h"

namespace kiv {

namespace {

// Whether a kept plugin is as a fresh one would be: running, and silent since its last reply.
// Anything it sent meanwhile, the end of its output included, answers no request.
bool still_idle(PluginProcess& process) {
    if (process.stashed) return false;
    auto exited = try_wait_child(*process.child);
    if (!exited || *exited) return false;
    return process.frames->try_receive().status == FrameQueue::Status::timed_out;
}

bool serves(const PluginProcess& process, const std::filesystem::path& executable, const PluginId& plugin) {
    return process.executable == executable && process.expected == plugin;
}

}  // namespace

// A started plugin's lines, held until someone takes the plugin and then passed on to that one's
// sink with every later line, in the order the plugin wrote them.
class IdlePlugins::HeldLines {
  public:
    void line(std::string_view label, std::string_view text) {
        std::lock_guard hold(lock_);
        if (!passed_) {
            held_.emplace_back(label, text);
            return;
        }
        if (sink_ && *sink_) (*sink_)(label, text);
    }

    void pass_to(PluginLogSink sink) {
        std::lock_guard hold(lock_);
        if (sink && *sink)
            for (const auto& [label, text] : held_) (*sink)(label, text);
        held_.clear();
        sink_ = std::move(sink);
        passed_ = true;
    }

  private:
    std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> held_;
    PluginLogSink sink_;
    bool passed_ = false;
};

struct IdlePlugins::Started {
    StartedPlugin started;
    std::optional<std::filesystem::path> working_folder;
    std::shared_ptr<HeldLines> lines;
};

IdlePlugins::IdlePlugins() = default;

IdlePlugins::~IdlePlugins() { close_all(); }

void IdlePlugins::start(const std::filesystem::path& executable, const PluginId& plugin,
                        std::optional<std::filesystem::path> working_folder) {
    auto lines = std::make_shared<HeldLines>();
    PluginLogSink holding = std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [lines](std::string_view label, std::string_view text) { lines->line(label, text); });
    auto started = start_handshake(executable, plugin, std::move(holding), working_folder);
    if (!started) return;
    std::lock_guard hold(lock_);
    started_.push_back(Started{std::move(*started), std::move(working_folder), std::move(lines)});
}

std::optional<PluginResult<PluginProcess>> IdlePlugins::take_started(
    const std::filesystem::path& executable, const PluginId& plugin,
    const std::optional<std::filesystem::path>& working_folder, PluginLogSink sink) {
    std::list<Started> taken;
    {
        std::lock_guard hold(lock_);
        auto found = std::ranges::find_if(started_, [&](const Started& started) {
            return serves(started.started.process, executable, plugin) &&
                   started.working_folder == working_folder;
        });
        if (found == started_.end()) return std::nullopt;
        taken.splice(taken.end(), started_, found);
    }
    // Finished outside the lock: waiting for the answer may take the handshake's time-out.
    Started& started = taken.front();
    auto process = finish_handshake(std::move(started.started));
    started.lines->pass_to(std::move(sink));
    return process;
}

void IdlePlugins::give_back(PluginProcess process, std::optional<std::filesystem::path> working_folder) {
    std::lock_guard hold(lock_);
    kept_.push_back(Kept{std::move(process), std::move(working_folder)});
}

std::optional<PluginProcess> IdlePlugins::take(const std::filesystem::path& executable,
                                               const PluginId& plugin,
                                               const std::optional<std::filesystem::path>& working_folder,
                                               PluginLogSink sink) {
    std::list<Kept> dropped;  // ended outside the lock, which their end can take a while
    std::optional<PluginProcess> taken;
    {
        std::lock_guard hold(lock_);
        for (auto kept = kept_.begin(); kept != kept_.end() && !taken;) {
            auto next = std::next(kept);
            if (serves(kept->process, executable, plugin) && kept->working_folder == working_folder) {
                if (still_idle(kept->process)) taken.emplace(std::move(kept->process));
                dropped.splice(dropped.end(), kept_, kept);
            }
            kept = next;
        }
    }
    if (taken) redirect_plugin_log(*taken, std::move(sink));
    return taken;
}

void IdlePlugins::close_all() {
    std::list<Kept> closing;
    std::list<Started> unused;  // ended as they are dropped: their input closes, then they are killed
    {
        std::lock_guard hold(lock_);
        closing.swap(kept_);
        unused.swap(started_);
    }
    for (Kept& kept : closing) {
        // One that has exited meanwhile has nothing to be told; dropping it collects its end.
        if (still_idle(kept.process)) close_plugin(std::move(kept.process));
    }
}

PluginResult<PluginProcess> take_or_start_plugin(IdlePlugins* idle, const std::filesystem::path& executable,
                                                 const PluginId& plugin, PluginLogSink sink,
                                                 const std::optional<std::filesystem::path>& working_folder) {
    if (idle) {
        if (auto kept = idle->take(executable, plugin, working_folder, sink)) return std::move(*kept);
        if (auto started = idle->take_started(executable, plugin, working_folder, sink))
            return std::move(*started);
    }
    return plugin_handshake(executable, plugin, std::move(sink), working_folder);
}

void release_plugin(IdlePlugins* idle, PluginProcess process,
                    std::optional<std::filesystem::path> working_folder) {
    if (idle) {
        idle->give_back(std::move(process), std::move(working_folder));
        return;
    }
    close_plugin(std::move(process));
}

}  // namespace kiv
