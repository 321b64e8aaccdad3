/*
 * Copies Arrow frames from the host into a temporary SQLite table. `load_table` opens a
 * transaction and hands over to `load_frames`, which feeds each frame to a `Loader`. The first
 * frame's schema creates the table and the prepared insert; the rows of that frame and later ones
 * go through this same insert. The `Loader` is gone before the transaction ends, and an error on
 * the way rolls back both the new table and the removal of the one it replaced.
 */
#include "plugins/sqlite/src/table_load.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "lib/arrow/access.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/type_text.h"
#include "plugins/sqlite/src/database.h"
#include "plugins/sqlite/src/errors.h"

namespace sqlite_plugin {

namespace {

using arrow::TypeId;
using kiv::reply::Error;

Error load_error(std::string message) { return plugin_error(std::move(message), "query", "load-failed"); }

// The declared column type under which SQLite keeps a value of this Arrow type: integers and
// booleans as INTEGER, floats as REAL, binaries as BLOB, everything else as its text.
std::string_view column_type(const arrow::DataType& type) {
    if (type.id == TypeId::Boolean || arrow::is_integer(type.id)) return "INTEGER";
    switch (type.id) {
        // No declared type, so SQLite applies no conversion to the column.
        case TypeId::Null:
            return "";
        case TypeId::Float16:
        case TypeId::Float32:
        case TypeId::Float64:
            return "REAL";
        case TypeId::Binary:
        case TypeId::LargeBinary:
        case TypeId::BinaryView:
        case TypeId::FixedSizeBinary:
            return "BLOB";
        default:
            return "TEXT";
    }
}

// `table` must already be quoted. Fields `code` (int64) and `label` (utf8) for `"rates"` give
// `CREATE TEMP TABLE "rates" ("code" INTEGER, "label" TEXT)`. Two names that differ only in case
// pass here, but SQLite refuses them as duplicates when the statement runs.
std::expected<std::string, Error> create_statement(const std::string& table, const arrow::Schema& schema) {
    if (schema.fields.empty())
        return std::unexpected(load_error("a table to load needs at least one column"));
    std::string sql = "CREATE TEMP TABLE " + table + " (";
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        const auto& field = schema.fields[i];
        if (!arrow::can_display(field.type))
            return std::unexpected(
                load_error(fmt::format("column `{}` has the type {}, which can't be loaded", field.name,
                                       arrow::arrow_type_text(field.type))));
        if (i > 0) sql += ", ";
        sql += quote_identifier(field.name);
        if (auto type = column_type(field.type); !type.empty()) sql.append(" ").append(type);
    }
    return sql + ")";
}

// Three columns give `VALUES (?, ?, ?)`, filled by position. SQLite looks up an unqualified name
// among temporary tables first, so a table of that name in the file isn't touched.
std::string insert_statement(const std::string& table, std::size_t columns) {
    std::string sql = "INSERT INTO " + table + " VALUES (";
    for (std::size_t i = 0; i < columns; ++i) sql += i == 0 ? "?" : ", ?";
    return sql + ")";
}

// Binds entry `row` of a column to parameter `index`.
std::expected<void, Error> bind_value(sqlite3* db, sqlite3_stmt* insert, int index, const arrow::Field& field,
                                      const arrow::ArrayData& array, std::int64_t row) {
    const auto& type = field.type;
    int code = SQLITE_OK;
    // Nulls come first, since the branches below read a value from the entry.
    if (arrow::is_null(type, array, row)) {
        code = sqlite3_bind_null(insert, index);
    } else if (type.id == TypeId::Boolean) {
        code = sqlite3_bind_int(insert, index, arrow::bool_value(array, row) ? 1 : 0);
    } else if (arrow::is_signed_integer(type.id)) {
        code = sqlite3_bind_int64(insert, index, arrow::int_value(type, array, row));
    } else if (arrow::is_integer(type.id)) {
        // Signed types were taken above, so this one is unsigned. 9223372036854775807 still fits;
        // one more would turn negative in the cast, so it is refused.
        auto value = arrow::uint_value(type, array, row);
        if (value > static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max()))
            return std::unexpected(load_error(fmt::format(
                "column `{}` holds {}, which is larger than SQLite's integers", field.name, value)));
        code = sqlite3_bind_int64(insert, index, static_cast<sqlite3_int64>(value));
    } else if (type.id == TypeId::Float16 || type.id == TypeId::Float32 || type.id == TypeId::Float64) {
        // SQLite stores a NaN as NULL.
        code = sqlite3_bind_double(insert, index, arrow::float_value(type, array, row));
    } else if (column_type(type) == "BLOB") {
        auto bytes = arrow::bytes_value(type, array, row);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding doesn't depend on how
        // long the frame's memory lives.
        code = sqlite3_bind_blob64(insert, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    } else if (arrow::is_utf8(type.id)) {
        auto text = arrow::bytes_value(type, array, row);
        code = sqlite3_bind_text64(insert, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        // Other types are stored as display text: the date32 value 19782 becomes `2024-02-29`.
        // `text` dies at the end of this branch, before the insert is stepped, so SQLite must copy
        // it.
        auto text = arrow::display_value(type, array, row).value_or("");
        code = sqlite3_bind_text64(insert, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (code != SQLITE_OK) return std::unexpected(database_error(db));
    return {};
}

// Holds the state that lasts across frames. `insert_` stays null until the table exists, and that
// is how the first frame is told from later ones.
class Loader {
  public:
    Loader(sqlite3* db, std::string table) : db_(db), table_(std::move(table)) {}

    std::expected<void, Error> add(const kiv::ArrowBytes& frame) {
        auto stream = arrow::read_stream(frame.bytes);
        if (!stream)
            return std::unexpected(
                load_error("the table's Arrow data is invalid: " + stream.error().message));
        // The first frame makes the table even if it carries no batches, so a schema alone loads
        // as an empty table. Later frames are compared by column count only; their values land by
        // position, whatever the names.
        if (!insert_) {
            if (auto started = start(*stream->schema); !started) return started;
        } else if (stream->schema->fields.size() != schema_->fields.size()) {
            return std::unexpected(
                load_error(fmt::format("a later part of the table has {} columns instead of {}",
                                       stream->schema->fields.size(), schema_->fields.size())));
        }
        for (const auto& batch : stream->batches) {
            if (auto inserted = insert(batch); !inserted) return inserted;
        }
        return {};
    }

    bool started() const { return insert_ != nullptr; }
    std::uint64_t rows() const { return rows_; }

  private:
    std::expected<void, Error> start(const arrow::Schema& schema) {
        auto create = create_statement(table_, schema);
        if (!create) return std::unexpected(create.error());
        // The `temp.` prefix matters: without it, and with no temporary table of that name, SQLite
        // would drop a table of the database file instead.
        if (auto dropped = run(db_, "DROP TABLE IF EXISTS temp." + table_); !dropped)
            return std::unexpected(load_error(dropped.error().message));
        if (auto created = run(db_, *create); !created)
            return std::unexpected(load_error(created.error().message));
        // Must follow the CREATE, because preparing the insert looks up the table.
        auto insert = prepare_one(db_, insert_statement(table_, schema.fields.size()));
        if (!insert) return std::unexpected(load_error(insert.error().message));
        insert_ = std::move(*insert);
        // A copy, as the stream that owns `schema` ends with the call to `add`.
        schema_ = std::make_shared<arrow::Schema>(schema);
        return {};
    }

    // Each batch's own schema gives its column types; the column count was checked.
    std::expected<void, Error> insert(const arrow::RecordBatch& batch) {
        const auto& fields = batch.schema->fields;
        for (std::int64_t row = 0; row < batch.num_rows; ++row) {
            for (std::size_t c = 0; c < fields.size(); ++c) {
                // SQLite numbers parameters from 1, so column 0 goes to parameter 1. Each row
                // binds every column again, so no value is left over from the row before.
                auto bound =
                    bind_value(db_, insert_.get(), static_cast<int>(c) + 1, fields[c], batch.columns[c], row);
                if (!bound) return bound;
            }
            // An insert yields no rows, so success is SQLITE_DONE at the first step.
            if (sqlite3_step(insert_.get()) != SQLITE_DONE) return std::unexpected(database_error(db_));
            // Without the reset, SQLite would refuse to bind the next row's values.
            sqlite3_reset(insert_.get());
            ++rows_;
        }
        return {};
    }

    sqlite3* db_;
    std::string table_;
    Statement insert_;
    std::shared_ptr<const arrow::Schema> schema_;
    std::uint64_t rows_ = 0;
};

std::expected<std::uint64_t, Error> load_frames(sqlite3* db, const std::string& table,
                                                const NextArrowFrame& next_frame) {
    Loader loader(db, table);
    for (;;) {
        // Three outcomes: an error, an empty optional for the end of the table, or a frame.
        auto frame = next_frame();
        if (!frame) return std::unexpected(load_error(frame.error().message));
        if (!*frame) break;
        if (auto added = loader.add(**frame); !added) return std::unexpected(added.error());
    }
    // Without a frame there was no schema, so no table was created.
    if (!loader.started()) return std::unexpected(load_error("the table came without any Arrow data"));
    return loader.rows();
}

}  // namespace

std::expected<kiv::reply::Loaded, Error> load_table(sqlite3* db, const std::string& name,
                                                    const NextArrowFrame& next_frame) {
    // Checked before BEGIN, so there is nothing to undo. SQLite reads SQL text only up to a NUL,
    // which would cut the statement short.
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::unexpected(
            plugin_error("a table to load needs a name without NUL characters", "usage", "bad-name"));
    std::string table = quote_identifier(name);
    // SQLite doesn't nest BEGIN, so a load fails if an earlier statement left a transaction open.
    if (auto began = run(db, "BEGIN"); !began) return std::unexpected(load_error(began.error().message));
    auto rows = load_frames(db, table, next_frame);
    // The rollback's own result is dropped so that the caller gets the error that stopped the
    // load.
    if (!rows) {
        (void)run(db, "ROLLBACK");
        return std::unexpected(rows.error());
    }
    // A failed COMMIT can leave the transaction open, which would make the next load's BEGIN fail.
    if (auto committed = run(db, "COMMIT"); !committed) {
        (void)run(db, "ROLLBACK");
        return std::unexpected(load_error(committed.error().message));
    }
    // The relation is already quoted, so it can go into a query as it is.
    return kiv::reply::Loaded{table, *rows, std::nullopt};
}

}  // namespace sqlite_plugin
