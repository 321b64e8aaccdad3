#pragma once
// A scripted plugin in a folder of its own, with the scenario it follows and the frames it saw.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv-protocol/src/host/host_timings.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/host/source_session.h"
#include "kiv-protocol/src/wire/replies.h"
#include "lib/arrow/dump.h"
#include "lib/os/tests/temp_folder.h"

namespace kiv::testing {

struct ScriptedPlugin {
    // Removed with everything in it when the last copy of this plugin goes.
    std::shared_ptr<const os::testing::TempFolder> owned_folder;
    std::filesystem::path executable;

    const std::filesystem::path& folder() const { return owned_folder->path(); }

    // Makes `name` (for example kiv-source-fake) run the scripted plugin with this scenario.
    static ScriptedPlugin make(const std::string& name, const Json& scenario = Json::object()) {
        auto folder = std::make_shared<const os::testing::TempFolder>();
        ScriptedPlugin plugin{folder, *folder / name};
        std::filesystem::create_symlink(
            std::filesystem::path(KIV_SOURCE_DIR) / "kiv-protocol/tests/plugins/scripted_plugin.py",
            plugin.executable);
        std::ofstream(plugin.executable.string() + ".scenario.json") << scenario.dump();
        return plugin;
    }

    // Every frame received so far: J frames as their JSON, A frames as {"frame":"A","size":n}.
    std::vector<Json> transcript() const {
        std::vector<Json> frames;
        std::ifstream in(executable.string() + ".transcript.jsonl");
        for (std::string line; std::getline(in, line);) frames.push_back(Json::parse(line));
        return frames;
    }
    std::vector<Json> received_requests() const {
        std::vector<Json> requests;
        for (auto& frame : transcript()) {
            if (frame["frame"] == "J") requests.push_back(frame["body"]);
        }
        return requests;
    }
};

// Collects what reaches a plugin's log sink.
struct CollectingSink {
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();

    PluginLogSink sink() const {
        auto l = lock;
        auto out = lines;
        return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
            [l, out](std::string_view, std::string_view line) {
                std::lock_guard guard(*l);
                out->emplace_back(line);
            });
    }
    std::vector<std::string> taken() const {
        std::lock_guard guard(*lock);
        return *lines;
    }
};

// Keeps every record batch that a result hands over.
struct KeptBatches {
    std::vector<arrow::RecordBatch> batches;

    ResultBatchSink sink() {
        return [this](arrow::RecordBatch batch) { batches.push_back(std::move(batch)); };
    }
    // Their rows in arrival order, each an array of cells as the Arrow dump shows them.
    Json rows() const {
        if (batches.empty()) return Json::array();
        return arrow::dump_json(*batches.front().schema, batches)["rows"];
    }
    std::uint64_t row_count() const {
        std::uint64_t count = 0;
        for (const auto& batch : batches) count += static_cast<std::uint64_t>(batch.num_rows);
        return count;
    }
};

// One {"name", "type"} object per field, `type` the type's text as the Arrow dump writes it.
inline Json columns_of(const arrow::Schema& schema) {
    Json columns = arrow::dump_json(schema, {})["schema"];
    for (auto& column : columns) column.erase("nullable");
    return columns;
}

// Waits until the plugin's next frame has reached the host and puts it back in the queue, as the
// host would have found it had it looked later: tests of a reply sent before the host reads wait
// for that reply, not for a guess at how long it takes. It goes back behind anything queued
// meanwhile, so only for a frame the plugin sends nothing after. False when none came in 10 s.
inline bool wait_for_queued_frame(PluginProcess& process) {
    auto received =
        process.frames->receive_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    return received.outcome && process.frames->push(std::move(*received.outcome));
}

// Waiting times short enough that misbehaving plugins cost milliseconds.
inline HostTimings fast_timings() {
    HostTimings t;
    t.handshake_timeout = Milliseconds(30000);
    t.write_failure_wait = Milliseconds(300);
    t.exit_wait = Milliseconds(500);
    t.exit_pause = Milliseconds(10);
    t.drop_wait = Milliseconds(100);
    t.log_join_limit = Milliseconds(1000);
    t.close_reply_wait = Milliseconds(300);
    t.close_exit_wait = Milliseconds(500);
    t.cancel_lock_wait = Milliseconds(50);
    t.exit_check_interval = Milliseconds(50);
    return t;
}

inline Json json(const char* text) { return Json::parse(text); }

// One step of a scripted plugin: what it does when a message of type `when` arrives.
inline Json on(const char* when, Json actions) { return Json{{"when", when}, {"do", std::move(actions)}}; }

}  // namespace kiv::testing
