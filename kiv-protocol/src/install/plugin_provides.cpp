/*
 * Finds the plugin ids an executable provides from the cheapest source that has them: its file
 * name, then a process-wide cache, then a handshake with the started process. Answers are cached
 * by path together with the file's modification time. Failures are not stored, so the next call
 * asks again.
 */
#include "kiv-protocol/src/install/plugin_provides.h"

#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_error.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

using Stamp = std::optional<fs::file_time_type>;

struct CachedProvides {
    Stamp stamp;
    std::vector<PluginId> provides;
};

struct ProvidesCache {
    std::mutex lock;
    std::map<fs::path, CachedProvides> entries;
};

ProvidesCache& provides_cache() {
    static ProvidesCache cache;
    return cache;
}

Stamp modification_stamp(const fs::path& path) {
    std::error_code error;
    auto time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

}  // namespace

base::Result<std::vector<PluginId>> ask_plugin_provides(const fs::path& executable) {
    if (auto id = parse_kind_executable_name(executable.filename().string()))
        return std::vector<PluginId>{*id};

    // Taken before asking: a file replaced during the handshake is stored under its old time, so
    // the next call sees a different stamp and asks again.
    Stamp stamp = modification_stamp(executable);
    auto& cache = provides_cache();
    {
        std::lock_guard guard(cache.lock);
        auto found = cache.entries.find(executable);
        if (found != cache.entries.end() && found->second.stamp == stamp) return found->second.provides;
    }
    // Not under the lock: asking starts a process and may take up to the handshake time-out.
    auto process = plugin_handshake_unchecked(executable, discard_plugin_log());
    if (!process)
        return base::fail(fmt::format("can't ask {} what it provides: {}", executable.string(),
                                      fmt_plugin_error(process.error())));
    // Copied out first, because the next line moves the process away.
    std::vector<PluginId> provides = hello_info(*process).provides;
    close_plugin(std::move(*process));

    std::lock_guard guard(cache.lock);
    // Two threads may both miss and ask; the later answer replaces the earlier.
    cache.entries[executable] = CachedProvides{stamp, provides};
    return provides;
}

}  // namespace kiv
