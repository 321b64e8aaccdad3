// Writes and reads back a large in-memory stream of mixed columns (integers, floats, texts
// with nulls), against a plain memcpy of the same bytes. Set ARROW_BENCH_ROWS to change the
// size (the default makes a stream of about 1 GB).

#include "lib/arrow/builder.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace arrow;

int64_t rows() {
    const char* text = std::getenv("ARROW_BENCH_ROWS");
    return text ? std::atoll(text) : 24'000'000;
}

constexpr int64_t rows_per_batch = 1 << 20;

std::vector<RecordBatch> make_batches(bool with_texts) {
    std::vector<Field> fields{field("id", int64()), field("value", float64())};
    if (with_texts) fields.push_back(field("label", utf8()));
    auto schema = std::make_shared<Schema>(Schema{fields});
    std::vector<RecordBatch> batches;
    for (int64_t start = 0; start < rows(); start += rows_per_batch) {
        Int64Builder ids;
        Float64Builder values;
        Utf8Builder labels;
        for (int64_t r = start; r < std::min(rows(), start + rows_per_batch); ++r) {
            ids.append(r);
            values.append(r * 0.5);
            if (!with_texts) continue;
            if (r % 10 == 0)
                labels.append_null();
            else
                labels.append("label number " + std::to_string(r % 1000));
        }
        std::vector<ArrayData> columns{ids.finish(), values.finish()};
        if (with_texts) columns.push_back(labels.finish().value());
        batches.push_back(make_record_batch(schema, std::move(columns)).value());
    }
    return batches;
}

const std::vector<RecordBatch>& batches(bool with_texts) {
    static std::vector<RecordBatch> fixed = make_batches(false);
    static std::vector<RecordBatch> mixed = make_batches(true);
    return with_texts ? mixed : fixed;
}

void write_and_read(benchmark::State& state) {
    const auto& input = batches(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        // The reader keeps the written bytes instead of copying them.
        Buffer stream = Buffer::wrap(write_stream(input[0].schema, input).value());
        auto read = read_stream(stream).value();
        bytes = stream.size();
        benchmark::DoNotOptimize(read.batches.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// A writer that reuses its output memory, as one that sends batch after batch does: no page
// faults of fresh memory, so this is the copying work alone.
void write_and_read_reused(benchmark::State& state) {
    const auto& input = batches(state.range(0));
    ByteSink sink;
    write_stream(sink, input[0].schema, input).value();
    for (auto _ : state) {
        sink.clear();
        write_stream(sink, input[0].schema, input).value();
        auto read = read_stream(Buffer(nullptr, sink.bytes().data(), sink.bytes().size())).value();
        benchmark::DoNotOptimize(read.batches.data());
    }
    state.SetBytesProcessed(state.iterations() * sink.bytes().size());
}

// The same for memcpy.
void memcpy_reused(benchmark::State& state) {
    const auto& input = batches(state.range(0));
    std::vector<std::byte> source = write_stream(input[0].schema, input).value();
    std::vector<std::byte> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * source.size());
}

void write_only(benchmark::State& state) {
    const auto& input = batches(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        auto stream = write_stream(input[0].schema, input).value();
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void read_only(benchmark::State& state) {
    const auto& input = batches(state.range(0));
    Buffer stream = Buffer::copy_of(write_stream(input[0].schema, input).value());
    for (auto _ : state) {
        auto read = read_stream(stream).value();
        benchmark::DoNotOptimize(read.batches.data());
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

// The physical limit: copying the stream's bytes once.
void memcpy_same_bytes(benchmark::State& state) {
    const auto& input = batches(state.range(0));
    std::vector<std::byte> source = write_stream(input[0].schema, input).value();
    for (auto _ : state) {
        std::vector<std::byte> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * source.size());
}

// Argument: 0 for integers and floats only, 1 with the text column.
BENCHMARK(memcpy_same_bytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(write_and_read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memcpy_reused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(write_and_read_reused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(write_only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
