// A large result streamed from a source plugin (kiv-source-bench) into the host, against the
// raw throughput of the same bytes through a pipe. KIV_BENCH_ROWS sets the rows (4 million by
// default) and KIV_BENCH_BATCH_ROWS the rows of one Arrow frame (65,536).
//
// - raw_pipe: the plugin's frame bytes read from its stdout in 1 MiB reads, nothing else;
// - frames_and_decode: the same bytes read as frames and each Arrow stream decoded;
// - execute_rows: `await_execute_reply` through the plugin's I/O thread and the reply pump,
//   handing every batch to a sink that counts its rows.

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/source_session.h"
#include "kiv-protocol/src/wire/buffered_io.h"
#include "kiv-protocol/src/wire/frames.h"
#include "lib/arrow/stream_reader.h"
#include "lib/os/process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

std::int64_t setting(const char* name, std::int64_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::atoll(text) : fallback;
}

std::int64_t rows() { return setting("KIV_BENCH_ROWS", 4'000'000); }
std::int64_t batch_rows() { return setting("KIV_BENCH_BATCH_ROWS", 65'536); }

std::filesystem::path plugin_path() {
    return std::filesystem::path(KIV_BINARY_DIR) / "kiv-protocol/kiv-source-bench";
}

template <typename T>
T need(base::Result<T> result) {
    if (!result) throw std::runtime_error(result.error().message);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <typename T>
T need(kiv::PluginResult<T> result) {
    if (!result) throw std::runtime_error(kiv::fmt_plugin_error(result.error()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The plugin in raw mode, started once like a plugin that serves many requests, and the size
// of the frames it writes for every go byte.
struct RawPlugin {
    os::Spawned process;
    std::uint64_t frame_bytes = 0;

    RawPlugin() {
        os::SpawnOptions options;
        options.program = plugin_path();
        options.args = {"--raw", std::to_string(rows()), std::to_string(batch_rows())};
        options.pipe_stderr = false;
        process = need(os::spawn(options));
        auto into = std::as_writable_bytes(std::span(&frame_bytes, 1));
        while (!into.empty()) into = into.subspan(need(os::read_some(process.stdout_read.get(), into)));
    }
    ~RawPlugin() {
        process.stdin_write.close();
        (void)process.child.wait();
    }
};

// Times `read_frames` (which must take exactly the frame bytes) once per go byte.
void time_raw(benchmark::State& state, const std::function<void(RawPlugin&)>& read_frames) {
    RawPlugin raw;
    for (auto _ : state) {
        const std::byte go{1};
        need(os::write_all(raw.process.stdin_write.get(), std::span(&go, 1)));
        read_frames(raw);
    }
    state.SetBytesProcessed(state.iterations() * raw.frame_bytes);
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(rows()) * state.iterations(), benchmark::Counter::kIsRate);
}

void raw_pipe(benchmark::State& state) {
    std::vector<std::byte> buffer(1 << 20);
    time_raw(state, [&](RawPlugin& raw) {
        for (std::uint64_t left = raw.frame_bytes; left > 0;) {
            auto into = std::span(buffer).first(std::min<std::uint64_t>(left, buffer.size()));
            left -= need(os::read_some(raw.process.stdout_read.get(), into));
        }
    });
}

void frames_and_decode(benchmark::State& state) {
    std::optional<kiv::BufferedReader> reader;
    time_raw(state, [&](RawPlugin& raw) {
        if (!reader) reader.emplace(std::move(raw.process.stdout_read));
        std::int64_t counted = 0;
        for (std::uint64_t left = raw.frame_bytes; left > 0;) {
            auto frame = kiv::read_frame(*reader);
            if (!frame) throw std::runtime_error(frame.error().message);
            auto& bytes = std::get<kiv::ArrowBytes>(*frame).bytes;
            left -= bytes.size() + 5;
            auto stream = need(arrow::read_stream(std::move(bytes)));
            for (const auto& batch : stream.batches) counted += batch.num_rows;
        }
        if (counted != rows())
            throw std::runtime_error("the frames hold " + std::to_string(counted) + " rows");
    });
}

void execute_rows(benchmark::State& state) {
    auto process = need(kiv::plugin_handshake(plugin_path(), std::nullopt, nullptr, std::nullopt));
    kiv::Json connection{{"rows", rows()}, {"batch_rows", batch_rows()}};
    need(kiv::open_connection(process, connection, true));
    for (auto _ : state) {
        std::int64_t handed_over = 0;
        auto count = [&](arrow::RecordBatch batch) { handed_over += batch.num_rows; };
        auto outcome = need(kiv::await_execute_reply(process, "select", std::nullopt, count));
        auto* result = outcome.as<kiv::ExecuteOutcome::Rows>();
        if (result == nullptr || result->row_count != static_cast<std::uint64_t>(rows()) ||
            handed_over != rows())
            throw std::runtime_error("the result has the wrong row count");
    }
    kiv::close_plugin(std::move(process));
    std::uint64_t bytes = RawPlugin().frame_bytes;
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(rows()) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(raw_pipe)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(frames_and_decode)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(execute_rows)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
