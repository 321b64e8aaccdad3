// A stand-in for a run that the cancel tests stop with real signals: it installs the cancel
// handler, optionally starts a plugin and waits for an `execute` it sent, then prints "ready
// <plugin pid>" (0 without a plugin). Once the run is stopped and the plugin's call has ended it
// prints "wound down" and ends with the stop's exit code, unless --hang keeps it waiting so that
// only the watcher ends it.
//
//   kiv-cancel-probe [--plugin PATH] [--timeout-ms N] [--kill-after-ms N] [--exit-after-ms N] [--hang]

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "kiv-cli/src/cancel/cancel_handler.h"
#include "kiv-core/src/run/exit_code.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/source_session.h"

namespace {

using namespace std::chrono_literals;

struct Options {
    std::optional<std::string> plugin;
    std::optional<std::chrono::milliseconds> timeout;
    kiv::WatcherTimings timings;
    bool hang = false;
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto number = [&] { return std::chrono::milliseconds(std::stoll(argv[++i])); };
        if (word == "--plugin") options.plugin = argv[++i];
        if (word == "--timeout-ms") options.timeout = number();
        if (word == "--kill-after-ms") options.timings.kill_after = number();
        if (word == "--exit-after-ms") options.timings.exit_after = number();
        if (word == "--hang") options.hang = true;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    kiv::StopToken token;
    kiv::install_cancel_handler(token, options.timings);

    std::atomic<bool> call_ended{true};
    std::optional<kiv::PluginProcess> plugin;
    std::jthread call;
    long pid = 0;
    if (options.plugin) {
        auto started = kiv::plugin_handshake(*options.plugin, std::nullopt, nullptr, std::nullopt);
        if (!started) {
            std::fprintf(stderr, "handshake failed: %s\n", kiv::fmt_plugin_error(started.error()).c_str());
            return 3;
        }
        plugin.emplace(std::move(*started));
        pid = plugin->child->child.pid();
        call_ended = false;
        call = std::jthread([&] {
            (void)kiv::await_execute_reply(*plugin, "select 1", std::nullopt, [](arrow::RecordBatch) {});
            call_ended = true;
        });
        // The request is in flight once the plugin has a current request.
        while (plugin->current_request->load() == 0) std::this_thread::sleep_for(1ms);
    }
    // As a run stores it once its preparation is done.
    kiv::store_run_timeout(options.timeout);
    std::printf("ready %ld\n", pid);
    std::fflush(stdout);

    while (options.hang || !token.stopped() || !call_ended) std::this_thread::sleep_for(5ms);
    std::printf("wound down\n");
    kiv::end_process(kiv::stop_exit_code(*token.reason()));
}
