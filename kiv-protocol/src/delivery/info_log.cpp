/*
 * Keeps one sink for the whole program behind a mutex that stays locked while the sink runs, so a
 * sink must not call these functions itself.
 */
#include "kiv-protocol/src/delivery/info_log.h"

#include <mutex>

namespace kiv {

namespace {

std::mutex sink_mutex;
InfoSink info_sink;

}  // namespace

void set_info_sink(InfoSink sink) {
    std::lock_guard lock(sink_mutex);
    info_sink = std::move(sink);
}

bool info_enabled() {
    std::lock_guard lock(sink_mutex);
    return static_cast<bool>(info_sink);
}

void emit_info(std::string_view target, std::string_view message) {
    std::lock_guard lock(sink_mutex);
    if (info_sink) info_sink(target, message);
}

}  // namespace kiv
