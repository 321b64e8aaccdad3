#include "kiv-protocol/src/host/idle_plugins.h"

#include <utility>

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

IdlePlugins::~IdlePlugins() { close_all(); }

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
    {
        std::lock_guard hold(lock_);
        closing.swap(kept_);
    }
    for (Kept& kept : closing) {
        // One that has exited meanwhile has nothing to be told; dropping it collects its end.
        if (still_idle(kept.process)) close_plugin(std::move(kept.process));
    }
}

PluginResult<PluginProcess> take_or_start_plugin(IdlePlugins* idle, const std::filesystem::path& executable,
                                                 const PluginId& plugin, PluginLogSink sink,
                                                 const std::optional<std::filesystem::path>& working_folder) {
    if (idle)
        if (auto kept = idle->take(executable, plugin, working_folder, sink)) return std::move(*kept);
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
