#include "kiv-core/src/plugins/download_stop.h"

#include <condition_variable>
#include <mutex>

namespace kiv {

namespace {

struct DownloadStop {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
};

DownloadStop& download_stop() {
    static DownloadStop stop;
    return stop;
}

}  // namespace

void stop_downloads() {
    DownloadStop& stop = download_stop();
    {
        std::lock_guard lock(stop.mutex);
        stop.stopped = true;
    }
    stop.changed.notify_all();
}

bool downloads_stopped() {
    DownloadStop& stop = download_stop();
    std::lock_guard lock(stop.mutex);
    return stop.stopped;
}

bool wait_unless_downloads_stopped(std::chrono::milliseconds wait) {
    DownloadStop& stop = download_stop();
    std::unique_lock lock(stop.mutex);
    return !stop.changed.wait_for(lock, wait, [&] { return stop.stopped; });
}

}  // namespace kiv
