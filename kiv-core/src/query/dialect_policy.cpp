/*
 * Holds a constant table with one policy per supported database type and looks it up by type name.
 * A policy ties a SQL dialect to its denied names, file format names, text-decoding expression,
 * quote character and identifier case rule. `sql_dialect_of` accepts the result of
 * `find_dialect_policy` directly, null included.
 */
#include "kiv-core/src/query/dialect_policy.h"

#include <array>

namespace kiv {

namespace {

// Functions that read files, reach other databases, run query text, or show the environment,
// settings and secrets. The size must follow the list: too small fails to compile, too large
// leaves empty names at the end.
constexpr std::array<std::string_view, 36> duckdb_denied = {
    "read_text",
    "read_blob",
    "read_csv",
    "read_csv_auto",
    "read_json",
    "read_json_auto",
    "read_json_objects",
    "read_json_objects_auto",
    "read_ndjson",
    "read_ndjson_auto",
    "read_ndjson_objects",
    "read_parquet",
    "parquet_scan",
    "parquet_metadata",
    "parquet_schema",
    "parquet_file_metadata",
    "parquet_kv_metadata",
    "read_xlsx",
    "sniff_csv",
    "glob",
    "delta_scan",
    "iceberg_scan",
    "iceberg_metadata",
    "iceberg_snapshots",
    "sqlite_scan",
    "sqlite_attach",
    "postgres_scan",
    "postgres_query",
    "postgres_attach",
    "mysql_query",
    "query",
    "query_table",
    "getenv",
    "duckdb_secrets",
    "duckdb_settings",
    "which_secret",
};

// Covers server files, large objects, links to other databases, SQL run from text or by object
// name, settings, and control of the server's processes.
constexpr std::array<std::string_view, 31> postgres_denied = {
    "pg_read_file",
    "pg_read_binary_file",
    "pg_ls_dir",
    "pg_ls_logdir",
    "pg_ls_waldir",
    "pg_ls_tmpdir",
    "pg_ls_archive_statusdir",
    "pg_stat_file",
    "lo_import",
    "lo_export",
    "lo_get",
    "lo_open",
    "loread",
    "dblink",
    "dblink_exec",
    "dblink_connect",
    "dblink_send_query",
    "pg_execute_server_program",
    "query_to_xml",
    "query_to_xml_and_xmlschema",
    "query_to_xmlschema",
    "cursor_to_xml",
    "cursor_to_xmlschema",
    "table_to_xml",
    "table_to_xml_and_xmlschema",
    "database_to_xml",
    "schema_to_xml",
    "current_setting",
    "pg_reload_conf",
    "pg_terminate_backend",
    "pg_cancel_backend",
};

// Covers files and streams, HTTP requests, calls into Java, secrets and model queries.
constexpr std::array<std::string_view, 14> databricks_denied = {
    "read_files",      "read_kafka",        "read_kinesis",
    "read_pubsub",     "read_pulsar",       "read_state_metadata",
    "read_statestore", "cloud_files_state", "http_request",
    "java_method",     "reflect",           "secret",
    "list_secrets",    "ai_query",
};

// In Databricks a format name can stand before a quoted path in place of a table, as in
// csv.`/folder`.
constexpr std::array<std::string_view, 8> databricks_file_formats = {
    "csv", "json", "parquet", "delta", "text", "orc", "avro", "binaryfile",
};

// Entries are filled by position, so they must follow the member order of `DialectPolicy`. `{hex}`
// marks where hex digits go: for the text `A` that is 41, and unhex('41') decoded as UTF-8 gives
// `A` back.
constexpr std::array<DialectPolicy, 3> policies = {{
    {"duckdb", sql::Dialect::DuckDb, duckdb_denied, {}, std::nullopt, '"', IdentifierCase::insensitive},
    {"postgres",
     sql::Dialect::Postgres,
     postgres_denied,
     {},
     "convert_from(decode('{hex}', 'hex'), 'UTF8')",
     '"',
     IdentifierCase::lower_unless_quoted},
    {"databricks", sql::Dialect::Databricks, databricks_denied, databricks_file_formats,
     "decode(unhex('{hex}'), 'UTF-8')", '`', IdentifierCase::insensitive},
}};

}  // namespace

const DialectPolicy* find_dialect_policy(std::string_view type) {
    for (const DialectPolicy& policy : policies) {
        // An exact, case-sensitive match: "duckdb" is found, "DuckDB" is not. The pointer refers
        // to the constant table and stays valid for the whole run.
        if (policy.type == type) return &policy;
    }
    return nullptr;
}

sql::Dialect sql_dialect_of(const DialectPolicy* policy) {
    return policy == nullptr ? sql::Dialect::Generic : policy->dialect;
}

}  // namespace kiv
