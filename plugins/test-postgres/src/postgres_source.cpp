/*
 * Runs SQL over one libpq connection and turns the text cells that come back into Arrow columns.
 * `open` must succeed before `execute`, since the connection it stores is the state the two share.
 * A query's rows become a single record batch in a single frame, sent between a header with the
 * column names and an end message with the row count. Failures of libpq and of the Arrow calls are
 * turned into error replies by one helper.
 */
#include "plugins/test-postgres/src/postgres_source.h"

#include <string>
#include <vector>

#include "lib/arrow/builder.h"
#include "lib/arrow/stream_writer.h"

namespace test_postgres {

namespace {

using kiv::HandlerResult;
using kiv::Json;
namespace reply = kiv::reply;

// Type identifiers of pg_type.
constexpr Oid bool_oid = 16;
constexpr Oid int8_oid = 20;
constexpr Oid int2_oid = 21;
constexpr Oid int4_oid = 23;
constexpr Oid float4_oid = 700;
constexpr Oid float8_oid = 701;

// The trailing line break that libpq puts on its messages is cut off, and the code is built from
// the kind: `query` gives `test-postgres/query`.
std::unexpected<reply::Error> failure(std::string message, const char* kind) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return std::unexpected(reply::Error{std::move(message), kind, std::string("test-postgres/") + kind});
}

// A missing setting becomes an empty string, for which libpq uses its own default. Other JSON
// values are written out as text, so a port given as the number 5432 works like "5432".
std::string setting(const Json& connection, const char* name) {
    auto value = connection.find(name);
    if (value == connection.end()) return {};
    return value->is_string() ? value->get<std::string>() : value->dump();
}

// The cases here must match those of `column_array`: this picks the type in the schema, that one
// the builder which fills it. All integer widths share int64, and both floats share float64.
arrow::DataType column_type(Oid type) {
    switch (type) {
        case bool_oid:
            return arrow::boolean();
        case int2_oid:
        case int4_oid:
        case int8_oid:
            return arrow::int64();
        case float4_oid:
        case float8_oid:
            return arrow::float64();
        default:
            return arrow::utf8();
    }
}

// `PQexec` returns cells as text, so numbers are parsed here. The null test has to come first,
// because libpq gives an empty string for a null cell, which `std::stoll` and `std::stod` reject
// by throwing. `rows` may be smaller than the result when a row limit applies.
base::Result<arrow::ArrayData> column_array(const PGresult* result, int column, int rows) {
    auto cell = [&](int row) { return PQgetvalue(result, row, column); };
    auto null = [&](int row) { return PQgetisnull(result, row, column) != 0; };
    switch (PQftype(result, column)) {
        case bool_oid: {
            arrow::BooleanBuilder builder;
            for (int r = 0; r < rows; ++r)
                null(r) ? builder.append_null() : builder.append(cell(r)[0] == 't');
            return builder.finish();
        }
        case int2_oid:
        case int4_oid:
        case int8_oid: {
            arrow::Int64Builder builder;
            for (int r = 0; r < rows; ++r)
                null(r) ? builder.append_null() : builder.append(std::stoll(cell(r)));
            return builder.finish();
        }
        case float4_oid:
        case float8_oid: {
            arrow::Float64Builder builder;
            for (int r = 0; r < rows; ++r)
                null(r) ? builder.append_null() : builder.append(std::stod(cell(r)));
            return builder.finish();
        }
        // Types without a case keep the server's own text, so a numeric 1.50 arrives as "1.50"
        // with its last zero.
        default: {
            arrow::Utf8Builder builder;
            for (int r = 0; r < rows; ++r) null(r) ? builder.append_null() : builder.append(cell(r));
            return builder.finish();
        }
    }
}

}  // namespace

// Whatever name the host asks for is taken on, so the plugin can stand in for a source of another
// name.
reply::Hello PostgresSource::hello_as(const std::optional<kiv::PluginId>& asked) {
    reply::Hello hello;
    hello.kind = kiv::PluginKind::source;
    hello.name = asked ? asked->name : "postgres";
    hello.version = "0.0.1";
    hello.capabilities = {"read_only"};
    return hello;
}

HandlerResult PostgresSource::handle(const kiv::PluginRequest& request, kiv::RequestContext& context) {
    if (std::holds_alternative<kiv::request::Describe>(request))
        return reply::Describe{{}, {}, "\"", std::nullopt};
    if (auto* r = std::get_if<kiv::request::Open>(&request)) return open(*r);
    if (auto* r = std::get_if<kiv::request::Execute>(&request)) return execute(*r, context);
    return std::unexpected(kiv::unsupported_request(request, "test-postgres/unsupported"));
}

HandlerResult PostgresSource::open(const kiv::request::Open& open) {
    const std::string host = setting(open.connection, "host");
    const std::string port = setting(open.connection, "port");
    const std::string dbname = setting(open.connection, "dbname");
    const std::string user = setting(open.connection, "user");
    const bool read_only = open.read_only || open.sandbox;
    // Keys and values are matched by position and both end with a null pointer, so an entry must
    // be added to both. The strings behind the pointers are locals that live until the connect
    // call returns.
    const char* keys[] = {"host", "port", "dbname", "user", "options", nullptr};
    const char* values[] = {host.c_str(),
                            port.c_str(),
                            dbname.c_str(),
                            user.c_str(),
                            read_only ? "-c default_transaction_read_only=on" : "",
                            nullptr};
    // The final 0 stops libpq from reading `dbname` as a whole connection string when it contains
    // `=`. An earlier connection is closed once the new one has taken its place.
    connection_.reset(PQconnectdbParams(keys, values, 0));
    if (PQstatus(connection_.get()) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before the reset frees it. After
        // the reset `connection_` is null, and a later `execute` gets the usage error.
        std::string message = PQerrorMessage(connection_.get());
        connection_.reset();
        return failure(std::move(message), "connection");
    }
    return reply::Ok{};
}

HandlerResult PostgresSource::execute(const kiv::request::Execute& execute, kiv::RequestContext& context) {
    if (!connection_) return failure("send `open` first", "usage");
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection_.get(), execute.sql.c_str()),
                                                         &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK) {
        reply::NoResult none;
        // The count is an empty string for statements such as CREATE TABLE, and `rows_affected`
        // then stays unset; an UPDATE of three rows gives "3".
        if (const char* changed = PQcmdTuples(result.get()); changed[0] != '\0')
            none.rows_affected = std::stoull(changed);
        return none;
    }
    if (status != PGRES_TUPLES_OK) {
        // The primary field is the bare message without the severity in front. It is null for
        // errors that libpq raises itself, such as a lost connection, and the full text is used
        // then.
        const char* primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
        return failure(primary != nullptr ? primary : PQresultErrorMessage(result.get()), "query");
    }

    int rows = PQntuples(result.get());
    // The whole result has already been fetched; the limit only cuts what is converted. With 10
    // rows and a limit of 3, `rows` becomes 3, and the end message reports 3 too. The cast fits,
    // as the limit is below an int here.
    if (execute.row_limit && static_cast<std::uint64_t>(rows) > *execute.row_limit)
        rows = static_cast<int>(*execute.row_limit);
    auto schema = std::make_shared<arrow::Schema>();
    std::vector<arrow::ArrayData> columns;
    reply::Result header;
    for (int c = 0; c < PQnfields(result.get()); ++c) {
        header.columns.push_back(PQfname(result.get(), c));
        schema->fields.push_back(arrow::field(header.columns.back(), column_type(PQftype(result.get(), c))));
        auto array = column_array(result.get(), c, rows);
        if (!array) return failure(array.error().message, "internal");
        columns.push_back(std::move(*array));
    }
    auto batch = arrow::make_record_batch(schema, std::move(columns));
    if (!batch) return failure(batch.error().message, "internal");
    auto frame = arrow::write_stream(schema, std::vector<arrow::RecordBatch>{std::move(*batch)});
    if (!frame) return failure(frame.error().message, "internal");
    // The header goes out only after the frame is complete, so a conversion that returns an error
    // is answered by that error alone, with no half-sent result before it.
    if (auto sent = context.reply(header); !sent) return failure(sent.error().message, "internal");
    if (auto sent = context.send_arrow(*frame); !sent) return failure(sent.error().message, "internal");
    return reply::ResultEnd{static_cast<std::uint64_t>(rows)};
}

}  // namespace test_postgres
