#include "plugins/sqlite/src/result_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "lib/arrow/builder.h"
#include "lib/arrow/stream_writer.h"
#include "plugins/sqlite/src/errors.h"

namespace sqlite_plugin {

namespace {

enum class ColumnKind { integer, real, text, blob };

// Integers up to this size are exact as doubles.
constexpr std::int64_t exact_double_limit = std::int64_t{1} << 53;

// One value as SQLite returned it; text and blob bytes are borrowed until the next step.
struct CellView {
    int storage = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;
};

// The values of the first batch, kept while they decide the column types: row by row in one
// vector, the bytes of texts and blobs side by side in one string, so that a batch of small
// values costs 24 bytes each instead of a string apiece.
class FirstRows {
  public:
    FirstRows(int columns, std::size_t expected_values) : columns_(columns) {
        cells_.reserve(expected_values);
    }

    void add(const CellView& view) {
        Cell cell{view.storage, static_cast<std::uint32_t>(view.bytes.size()), 0};
        if (view.storage == SQLITE_INTEGER) cell.word = std::bit_cast<std::uint64_t>(view.integer);
        if (view.storage == SQLITE_FLOAT) cell.word = std::bit_cast<std::uint64_t>(view.real);
        if (view.storage == SQLITE_TEXT || view.storage == SQLITE_BLOB) {
            cell.word = bytes_.size();
            bytes_.append(view.bytes);
        }
        cells_.push_back(cell);
    }

    CellView at(std::size_t row, int column) const {
        const Cell& cell =
            cells_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
        CellView view;
        view.storage = cell.storage;
        if (cell.storage == SQLITE_INTEGER) view.integer = std::bit_cast<std::int64_t>(cell.word);
        if (cell.storage == SQLITE_FLOAT) view.real = std::bit_cast<double>(cell.word);
        if (cell.storage == SQLITE_TEXT || cell.storage == SQLITE_BLOB)
            view.bytes = std::string_view(bytes_).substr(cell.word, cell.size);
        return view;
    }

    std::size_t rows() const { return cells_.size() / static_cast<std::size_t>(columns_); }

  private:
    // SQLite holds no text or blob of 4 GiB or more.
    struct Cell {
        int storage;
        std::uint32_t size;
        std::uint64_t word;  // the integer, the real's bits, or where the bytes start
    };

    int columns_;
    std::vector<Cell> cells_;
    std::string bytes_;
};

CellView read_cell(sqlite3_stmt* statement, int column) {
    CellView cell;
    cell.storage = sqlite3_column_type(statement, column);
    switch (cell.storage) {
        case SQLITE_INTEGER:
            cell.integer = sqlite3_column_int64(statement, column);
            break;
        case SQLITE_FLOAT:
            cell.real = sqlite3_column_double(statement, column);
            break;
        case SQLITE_TEXT: {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            cell.bytes =
                std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            break;
        }
        case SQLITE_BLOB: {
            auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            if (blob) cell.bytes = std::string_view(blob, size);
            break;
        }
        default:
            break;
    }
    return cell;
}

std::string_view storage_name(int storage) {
    switch (storage) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

std::string_view arrow_name(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::integer:
            return "int64";
        case ColumnKind::real:
            return "float64";
        case ColumnKind::text:
            return "utf8";
        case ColumnKind::blob:
            return "binary";
    }
    return "utf8";
}

std::string number_text(const CellView& cell) {
    return cell.storage == SQLITE_INTEGER ? std::to_string(cell.integer) : fmt::format("{}", cell.real);
}

enum class Affinity { integer, text, blob, real, numeric };

// SQLite's rules that give a declared column type its affinity; no declared type (an
// expression) counts as blob, as SQLite has it.
Affinity declared_affinity(const char* declared) {
    std::string upper(declared ? declared : "");
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](std::string_view word) { return upper.find(word) != std::string::npos; };
    if (has("INT")) return Affinity::integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::text;
    if (upper.empty() || has("BLOB")) return Affinity::blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::real;
    return Affinity::numeric;
}

// The type of a column whose first batch showed no value.
ColumnKind declared_kind(const char* declared) {
    if (!declared || !*declared) return ColumnKind::text;
    switch (declared_affinity(declared)) {
        case Affinity::integer:
            return ColumnKind::integer;
        case Affinity::text:
            return ColumnKind::text;
        case Affinity::blob:
            return ColumnKind::blob;
        default:
            return ColumnKind::real;
    }
}

ColumnKind chosen_kind(const FirstRows& first, int column, const char* declared) {
    bool integer = false, real = false, text = false, blob = false;
    for (std::size_t row = 0; row < first.rows(); ++row) {
        CellView cell = first.at(row, column);
        integer |= cell.storage == SQLITE_INTEGER;
        real |= cell.storage == SQLITE_FLOAT;
        text |= cell.storage == SQLITE_TEXT;
        blob |= cell.storage == SQLITE_BLOB;
    }
    if (blob) return ColumnKind::blob;
    if (text) return ColumnKind::text;
    if (real) return ColumnKind::real;
    // A column declared real keeps float64 when its first values happen to be whole numbers.
    if (integer)
        return declared_affinity(declared) == Affinity::real ? ColumnKind::real : ColumnKind::integer;
    return declared_kind(declared);
}

arrow::DataType arrow_type(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::integer:
            return arrow::int64();
        case ColumnKind::real:
            return arrow::float64();
        case ColumnKind::text:
            return arrow::utf8();
        case ColumnKind::blob:
            return arrow::binary();
    }
    return arrow::utf8();
}

// Appends the values of one column in its Arrow type.
class ColumnBuilder {
  public:
    explicit ColumnBuilder(ColumnKind kind) : kind_(kind) {}

    // False when the value can't take the column's type without loss.
    bool append(const CellView& cell) {
        if (cell.storage == SQLITE_NULL) {
            append_null();
            return true;
        }
        switch (kind_) {
            case ColumnKind::integer:
                if (cell.storage != SQLITE_INTEGER) return false;
                integers_.append(cell.integer);
                return true;
            case ColumnKind::real:
                if (cell.storage == SQLITE_FLOAT) {
                    reals_.append(cell.real);
                    return true;
                }
                if (cell.storage != SQLITE_INTEGER || cell.integer > exact_double_limit ||
                    cell.integer < -exact_double_limit)
                    return false;
                reals_.append(static_cast<double>(cell.integer));
                return true;
            case ColumnKind::text:
                if (cell.storage == SQLITE_BLOB) return false;
                // Whether the bytes are UTF-8 is checked for the whole batch at once.
                if (cell.storage == SQLITE_TEXT) {
                    append_bytes(cell.bytes);
                } else {
                    append_bytes(number_text(cell));
                }
                return true;
            case ColumnKind::blob:
                append_bytes(cell.storage == SQLITE_TEXT || cell.storage == SQLITE_BLOB
                                 ? std::string(cell.bytes)
                                 : number_text(cell));
                return true;
        }
        return false;
    }

    std::size_t bytes() const { return bytes_; }

    // The first value of a text column, since the builder last started, that isn't UTF-8.
    std::optional<int64_t> first_invalid_text() const {
        if (kind_ != ColumnKind::text) return std::nullopt;
        return texts_.first_invalid_text();
    }

    // The array of the values appended so far; the builder starts again empty.
    base::Result<arrow::ArrayData> finish() {
        bytes_ = 0;
        switch (kind_) {
            case ColumnKind::integer:
                return std::exchange(integers_, {}).finish();
            case ColumnKind::real:
                return std::exchange(reals_, {}).finish();
            default:
                return std::exchange(texts_, {}).finish();
        }
    }

  private:
    void append_null() {
        bytes_ += 8;
        switch (kind_) {
            case ColumnKind::integer:
                integers_.append_null();
                break;
            case ColumnKind::real:
                reals_.append_null();
                break;
            default:
                texts_.append_null();
                break;
        }
    }
    // Binary arrays have the layout of Utf8 ones; the builder doesn't look at the bytes.
    void append_bytes(std::string_view bytes) {
        bytes_ += 8 + bytes.size();
        texts_.append(bytes);
    }

    ColumnKind kind_;
    arrow::Int64Builder integers_;
    arrow::Float64Builder reals_;
    arrow::Utf8Builder texts_;
    std::size_t bytes_ = 0;
};

using StreamResult = std::expected<std::uint64_t, kiv::reply::Error>;

class ResultStreamer {
  public:
    ResultStreamer(sqlite3* db, sqlite3_stmt* statement, std::optional<std::uint64_t> row_limit,
                   const StreamSink& sink, BatchLimits limits)
        : db_(db),
          statement_(statement),
          row_limit_(row_limit),
          sink_(sink),
          limits_(limits),
          columns_(sqlite3_column_count(statement)) {}

    StreamResult run() {
        auto streamed = stream();
        if (!streamed) return std::unexpected(earliest_error(std::move(streamed.error())));
        return rows_;
    }

  private:
    using Step = std::expected<void, kiv::reply::Error>;

    Step stream() {
        auto first = read_first_batch();
        if (!first) return std::unexpected(first.error());
        start_builders(*first);
        for (std::size_t row = 0; row < first_rows_; ++row) {
            for (int c = 0; c < columns_; ++c) {
                if (auto fitted = append(c, first->at(row, c), row); !fitted) return fitted;
            }
        }
        batch_rows_ = first_rows_;
        if (!done_ && batch_full()) {
            if (auto sent = send_batch(); !sent) return sent;
        }
        while (!done_) {
            if (auto stepped = step(); !stepped) return stepped;
            if (done_) break;
            for (int c = 0; c < columns_; ++c) {
                if (auto fitted = append(c, read_cell(statement_, c), rows_ - 1); !fitted) return fitted;
            }
            ++batch_rows_;
            if (batch_full()) {
                if (auto sent = send_batch(); !sent) return sent;
            }
        }
        if (batch_rows_ > 0 || batches_sent_ == 0) return send_batch();
        return {};
    }

    // Texts are checked batch by batch, so a value that isn't UTF-8 may be found after a later
    // failure of the same batch: the value that came first is the one to report.
    kiv::reply::Error earliest_error(kiv::reply::Error error) const {
        if (auto invalid = invalid_text()) return std::move(*invalid);
        return error;
    }

    // The first text of the unsent rows, in row order, that isn't UTF-8.
    std::optional<kiv::reply::Error> invalid_text() const {
        std::optional<std::pair<int64_t, int>> first;
        for (std::size_t c = 0; c < builders_.size(); ++c) {
            auto row = builders_[c].first_invalid_text();
            if (row && (!first || *row < first->first)) first = std::pair{*row, static_cast<int>(c)};
        }
        if (!first) return std::nullopt;
        return mixed_column_error(first->second, "TEXT (not UTF-8)",
                                  rows_sent_ + static_cast<std::uint64_t>(first->first));
    }

    // Moves to the next row; sets `done_` at the end of the result or of the row limit.
    Step step() {
        if (row_limit_ && rows_ >= *row_limit_) {
            done_ = true;
            return {};
        }
        int code = sqlite3_step(statement_);
        if (code == SQLITE_DONE) {
            done_ = true;
            return {};
        }
        if (code != SQLITE_ROW) return std::unexpected(database_error(db_));
        ++rows_;
        return {};
    }

    std::expected<FirstRows, kiv::reply::Error> read_first_batch() {
        // Room for a whole batch at once, so that its values are never copied to grow: at most
        // as many as the byte limit allows, which counts eight bytes for every value.
        auto columns = static_cast<std::size_t>(columns_);
        FirstRows cells(columns_, std::min(limits_.rows * columns, limits_.bytes / 8 + columns));
        std::size_t bytes = 0;
        while (first_rows_ < limits_.rows && bytes < limits_.bytes) {
            auto stepped = step();
            if (!stepped) return std::unexpected(stepped.error());
            if (done_) break;
            for (int c = 0; c < columns_; ++c) {
                CellView view = read_cell(statement_, c);
                bytes += 8 + view.bytes.size();
                cells.add(view);
            }
            ++first_rows_;
        }
        return cells;
    }

    void start_builders(const FirstRows& first) {
        std::vector<arrow::Field> fields;
        for (int c = 0; c < columns_; ++c) {
            ColumnKind kind = chosen_kind(first, c, sqlite3_column_decltype(statement_, c));
            kinds_.push_back(kind);
            builders_.emplace_back(kind);
            const char* name = sqlite3_column_name(statement_, c);
            fields.push_back(arrow::field(name ? name : "", arrow_type(kind)));
        }
        auto schema = std::make_shared<arrow::Schema>();
        schema->fields = std::move(fields);
        schema_ = std::move(schema);
    }

    // `row` counts from 0.
    Step append(int column, const CellView& cell, std::uint64_t row) {
        if (builders_[column].append(cell)) return {};
        return std::unexpected(mixed_column_error(column, storage_name(cell.storage), row));
    }

    kiv::reply::Error mixed_column_error(int column, std::string_view value, std::uint64_t row) const {
        const char* name = sqlite3_column_name(statement_, column);
        std::string quoted = name ? name : "";
        return plugin_error(
            fmt::format(
                "column `{}` holds a {} value in row {} that doesn't fit the type {} its first rows gave it; "
                "convert the column in the query, for example with CAST({} AS TEXT)",
                quoted, value, row + 1, arrow_name(kinds_[column]), quoted),
            "query", "mixed-column");
    }

    bool batch_full() const {
        if (batch_rows_ >= limits_.rows) return true;
        std::size_t bytes = 0;
        for (const auto& builder : builders_) bytes += builder.bytes();
        return bytes >= limits_.bytes;
    }

    Step send_batch() {
        if (auto invalid = invalid_text()) return std::unexpected(std::move(*invalid));
        std::vector<arrow::RecordBatch> batches;
        if (batch_rows_ > 0) {
            std::vector<arrow::ArrayData> arrays;
            for (auto& builder : builders_) {
                auto array = builder.finish();
                if (!array)
                    return std::unexpected(plugin_error(array.error().message, "query", "result-too-large"));
                arrays.push_back(std::move(*array));
            }
            // The builders' arrays need no second look: their texts were checked just above.
            auto batch = arrow::make_built_record_batch(schema_, std::move(arrays));
            if (!batch)
                return std::unexpected(plugin_error(batch.error().message, "internal", "arrow-failed"));
            batches.push_back(std::move(*batch));
        }
        auto stream = arrow::write_stream(schema_, batches);
        if (!stream) return std::unexpected(plugin_error(stream.error().message, "internal", "arrow-failed"));
        if (auto sent = sink_(*stream); !sent)
            return std::unexpected(plugin_error(sent.error().message, "internal", "write-failed"));
        ++batches_sent_;
        rows_sent_ += batch_rows_;
        batch_rows_ = 0;
        return {};
    }

    sqlite3* db_;
    sqlite3_stmt* statement_;
    std::optional<std::uint64_t> row_limit_;
    const StreamSink& sink_;
    BatchLimits limits_;
    int columns_;
    std::vector<ColumnKind> kinds_;
    std::vector<ColumnBuilder> builders_;
    std::shared_ptr<const arrow::Schema> schema_;
    std::uint64_t rows_ = 0;
    std::size_t first_rows_ = 0;
    std::size_t batch_rows_ = 0;
    std::size_t batches_sent_ = 0;
    std::uint64_t rows_sent_ = 0;
    bool done_ = false;
};

}  // namespace

StreamResult stream_result(sqlite3* db, sqlite3_stmt* statement, std::optional<std::uint64_t> row_limit,
                           const StreamSink& sink, BatchLimits limits) {
    return ResultStreamer(db, statement, row_limit, sink, limits).run();
}

}  // namespace sqlite_plugin
