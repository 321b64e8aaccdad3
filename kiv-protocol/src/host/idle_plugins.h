#pragma once
// Plugins kept between their uses within one command: a plugin that has done its work is given
// back instead of closed, and the next use of the same executable, plugin and working folder
// takes it instead of starting another process. A kept plugin waits handshaken and idle, still
// among the running plugins, so a stop cancels and kills it as it does any other. Only a plugin
// that answered every request is given back; what is left is closed politely at the end.
// A plugin the command will use can also be started ahead, beside others, and wait there for its
// first use, which finishes its handshake.

#include <filesystem>
#include <list>
#include <mutex>
#include <optional>

#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

class IdlePlugins {
  public:
    IdlePlugins();
    IdlePlugins(const IdlePlugins&) = delete;
    IdlePlugins& operator=(const IdlePlugins&) = delete;
    ~IdlePlugins();  // closes what is left

    // Keeps a handshaken plugin that started in `working_folder` for its next use.
    void give_back(PluginProcess process, std::optional<std::filesystem::path> working_folder);
    // A kept plugin of the executable that serves `plugin` and started in the folder, its lines
    // from now on going to `sink`; none when no such plugin still runs. A kept plugin that has
    // exited, or has sent anything, since it was given back is dropped on the way.
    std::optional<PluginProcess> take(const std::filesystem::path& executable, const PluginId& plugin,
                                      const std::optional<std::filesystem::path>& working_folder,
                                      PluginLogSink sink);
    // Starts a plugin and sends its `hello`, for the first use of the executable, plugin and
    // folder to take with take_started; its lines are held until then. One that can't be started
    // is not kept: its user starts it anew, and meets what went wrong itself.
    void start(const std::filesystem::path& executable, const PluginId& plugin,
               std::optional<std::filesystem::path> working_folder);
    // The plugin that start() began for the executable, plugin and folder, its handshake finished
    // here: the process, or why the handshake failed. Its held lines, and every later one, go to
    // `sink`. None when no such start waits.
    std::optional<PluginResult<PluginProcess>> take_started(
        const std::filesystem::path& executable, const PluginId& plugin,
        const std::optional<std::filesystem::path>& working_folder, PluginLogSink sink);
    // Closes every kept plugin politely, one after another; one started ahead that nobody took
    // is ended.
    void close_all();

  private:
    struct Kept {
        PluginProcess process;
        std::optional<std::filesystem::path> working_folder;
    };
    class HeldLines;
    struct Started;

    std::mutex lock_;
    std::list<Kept> kept_;  // a list: a process handle moves but can't be assigned
    std::list<Started> started_;
};

// The kept plugin when `idle` holds one, else one started through plugin_handshake with the same
// arguments.
PluginResult<PluginProcess> take_or_start_plugin(IdlePlugins* idle, const std::filesystem::path& executable,
                                                 const PluginId& plugin, PluginLogSink sink,
                                                 const std::optional<std::filesystem::path>& working_folder);
// Gives a plugin that answered every request back to `idle`, or closes it politely without one.
void release_plugin(IdlePlugins* idle, PluginProcess process,
                    std::optional<std::filesystem::path> working_folder);

}  // namespace kiv
