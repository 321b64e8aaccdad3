// kiv-source-bench: a source plugin for the host's streaming benchmark. `open` builds the
// result once (connection settings `rows` and `batch_rows`) as ready-made `A` frames, one
// batch each, of int64, float64, utf8, bool and date32 columns with some nulls; every
// `execute` streams them all between `result` and `result_end`.
//
// `kiv-source-bench --raw ROWS BATCH_ROWS` writes the same frame bytes to standard output with
// nothing around them, for the raw pipe measurement: their total size (8 bytes) once they are
// built, then all the frames for every byte that arrives on standard input.

#include "kiv-protocol/src/wire/buffered_io.h"
#include "kiv-protocol/src/wire/frames.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/stream_writer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kiv::Json;

// Each frame is a complete wire message, header included, so it can be sent as it is.
struct Result {
    std::vector<std::vector<std::byte>> frames;
    std::int64_t rows = 0;
};

// The field order must match the order of the columns in `make_batch`.
std::shared_ptr<const arrow::Schema> result_schema() {
    return std::make_shared<const arrow::Schema>(
        arrow::Schema{{arrow::field("id", arrow::int64()), arrow::field("amount", arrow::float64()),
                       arrow::field("label", arrow::utf8()), arrow::field("active", arrow::boolean()),
                       arrow::field("day", arrow::date32())},
                      {}});
}

// Values depend only on the row number, so the batch size never changes the data. Row 30 has
// amount 7.5, a null label (30 is a multiple of 10), active true and day 18030. Row 0 is null in
// amount, label and active.
arrow::RecordBatch make_batch(const std::shared_ptr<const arrow::Schema>& schema, std::int64_t first,
                              std::int64_t count) {
    arrow::Int64Builder ids;
    arrow::Float64Builder amounts;
    arrow::Utf8Builder labels;
    arrow::BooleanBuilder active;
    arrow::Date32Builder days;
    for (std::int64_t r = first; r < first + count; ++r) {
        ids.append(r);
        r % 17 == 0 ? amounts.append_null() : amounts.append(static_cast<double>(r) * 0.25);
        r % 10 == 0 ? labels.append_null() : labels.append("customer " + std::to_string(r % 100000));
        r % 23 == 0 ? active.append_null() : active.append(r % 3 == 0);
        // date32 counts days from 1970-01-01. The remainder keeps the values between 18000 and
        // 21649 however many rows are asked for.
        days.append(static_cast<std::int32_t>(18000 + r % 3650));
    }
    std::vector<arrow::ArrayData> columns{ids.finish(), amounts.finish(), labels.finish().value(),
                                          active.finish(), days.finish()};
    return arrow::make_record_batch(schema, std::move(columns)).value();
}

// The frame header (length and type byte) and the stream, written into one buffer.
std::vector<std::byte> arrow_frame(const arrow::RecordBatch& batch) {
    arrow::ByteSink sink;
    // Holds the place of the header, because the length is known only once the stream has been
    // written.
    const std::byte header[5] = {};
    (void)sink.write(header);
    arrow::write_stream(sink, batch.schema, std::span(&batch, 1)).value();
    std::vector<std::byte> frame = sink.take();
    // The length covers the type byte but not its own four bytes. A stream of 100 bytes makes a
    // frame of 105 and a length of 101, stored with the highest byte first.
    auto length = static_cast<std::uint32_t>(frame.size() - 4);
    frame[0] = std::byte(length >> 24);
    frame[1] = std::byte(length >> 16);
    frame[2] = std::byte(length >> 8);
    frame[3] = std::byte(length);
    frame[4] = std::byte{'A'};
    return frame;
}

// `batch_rows` must be positive, or the loop does not advance. 150 rows in batches of 64 start at
// 0, 64 and 128 and hold 64, 64 and 22 rows. Zero rows give no frames.
Result build_result(std::int64_t rows, std::int64_t batch_rows) {
    Result result;
    result.rows = rows;
    auto schema = result_schema();
    for (std::int64_t first = 0; first < rows; first += batch_rows)
        result.frames.push_back(arrow_frame(make_batch(schema, first, std::min(batch_rows, rows - first))));
    return result;
}

// Standard output carries the protocol, so nothing else may be printed there while this runs.
class Plugin {
  public:
    Plugin() : in_(os::Fd(0)), out_(os::Fd(1)) {}

    // Returns 0 when the input ends or after `close`, and 1 on any other read error. Frames that
    // are not JSON are skipped.
    int serve() {
        while (true) {
            auto frame = kiv::read_frame(in_);
            if (!frame) return frame.error().kind == kiv::FrameError::Kind::End ? 0 : 1;
            const Json* request = std::get_if<Json>(&*frame);
            if (request == nullptr) continue;
            if (!handle(*request)) return 0;
        }
    }

  private:
    // Returns false only for `close`, which ends the loop in `serve`. Requests are handled one at
    // a time, so a `cancel` sent during an `execute` is read only after the whole result has gone
    // out.
    bool handle(const Json& request) {
        Json id = request.value("id", Json());
        std::string type = request.value("type", "");
        if (type == "hello") {
            reply({{"type", "hello"},
                   {"protocol_version", 1},
                   {"kind", "source"},
                   {"name", "bench"},
                   {"version", "1.0.0"},
                   {"capabilities", Json::array()}});
        } else if (type == "open") {
            // Building here keeps the cost out of `execute`. The defaults give 16 frames, the last
            // with 16,960 rows. Another `open` replaces the result.
            Json connection = request.value("connection", Json::object());
            result_ =
                build_result(connection.value("rows", 1'000'000), connection.value("batch_rows", 65'536));
            reply({{"id", id}, {"type", "ok"}});
        } else if (type == "execute") {
            reply({{"id", id}, {"type", "result"}, {"columns", Json::array()}});
            // Flushing after each frame sends a batch on before the next one is written.
            for (const auto& frame : result_.frames) {
                (void)out_.write(frame);
                (void)out_.flush();
            }
            reply({{"id", id}, {"type", "result_end"}, {"rows", result_.rows}});
        } else if (type == "close") {
            reply({{"id", id}, {"type", "ok"}});
            return false;
        } else if (type != "cancel") {
            // `cancel` does not come here and gets no reply.
            reply({{"id", id},
                   {"type", "error"},
                   {"message", "`" + type + "` is not supported"},
                   {"kind", "internal"},
                   {"code", "bench/unsupported"}});
        }
        return true;
    }

    // The payload starts with the type byte `J`, and framing is left to `write_frame`. Arrow
    // frames bypass this because they already carry their header.
    void reply(const Json& message) {
        std::string text = message.dump();
        std::vector<std::byte> payload{std::byte{'J'}};
        for (char c : text) payload.push_back(std::byte(c));
        (void)kiv::write_frame(out_, payload);
    }

    kiv::BufferedReader in_;
    kiv::BufferedWriter out_;
    Result result_;
};

// The total goes out in the machine's own byte order, so the reader must run on the same kind of
// machine. Returns 0 once the input ends or cannot be read, and 1 when a write fails.
int write_raw(std::int64_t rows, std::int64_t batch_rows) {
    Result result = build_result(rows, batch_rows);
    std::uint64_t total = 0;
    for (const auto& frame : result.frames) total += frame.size();
    if (!os::write_all(1, std::as_bytes(std::span(&total, 1)))) return 1;
    std::byte go;
    while (true) {
        // Reads a single byte at a time, so two waiting bytes cause two full rounds.
        auto got = os::read_some(0, std::span(&go, 1));
        if (!got || *got == 0) return 0;
        for (const auto& frame : result.frames)
            if (!os::write_all(1, frame)) return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Any other set of arguments starts the normal plugin mode.
    if (argc == 4 && std::string(argv[1]) == "--raw")
        return write_raw(std::atoll(argv[2]), std::atoll(argv[3]));
    return Plugin().serve();
}
