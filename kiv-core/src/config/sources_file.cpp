#include "kiv-core/src/config/sources_file.h"

#include <span>
#include <utility>

#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

constexpr std::string_view document_keys[] = {"sources", "version"};
constexpr std::string_view source_keys[] = {
    "name",   "description", "database",  "schema", "profile",         "quoting",
    "tags",   "meta",        "tables",    "loader", "loaded_at_field", "loaded_at_query",
    "config", "overrides",   "freshness", "docs",   "$unknown"};
constexpr std::string_view table_keys[] = {
    "name",       "identifier", "description",     "quoting",         "tags",
    "meta",       "columns",    "loaded_at_field", "loaded_at_query", "tests",
    "data_tests", "freshness",  "external",        "config",          "docs",
    "$unknown"};
constexpr std::string_view column_keys[] = {"name",  "description", "data_type",  "meta",        "tags",
                                            "quote", "tests",       "data_tests", "constraints", "config",
                                            "docs",  "granularity", "$unknown"};
constexpr std::string_view quoting_keys[] = {"database", "schema", "identifier", "$unknown"};

// The keys accepted and not used, each with the flag that notes whether it was given.
template <typename Record>
using FlagKey = std::pair<std::string_view, bool Record::*>;

constexpr FlagKey<SourceEntry> source_flags[] = {{"loader", &SourceEntry::loader},
                                                 {"loaded_at_field", &SourceEntry::loaded_at_field},
                                                 {"loaded_at_query", &SourceEntry::loaded_at_query},
                                                 {"config", &SourceEntry::config},
                                                 {"overrides", &SourceEntry::overrides},
                                                 {"freshness", &SourceEntry::freshness},
                                                 {"docs", &SourceEntry::docs}};
constexpr FlagKey<SourceTableEntry> table_flags[] = {{"loaded_at_field", &SourceTableEntry::loaded_at_field},
                                                     {"loaded_at_query", &SourceTableEntry::loaded_at_query},
                                                     {"tests", &SourceTableEntry::tests},
                                                     {"data_tests", &SourceTableEntry::data_tests},
                                                     {"freshness", &SourceTableEntry::freshness},
                                                     {"external", &SourceTableEntry::external},
                                                     {"config", &SourceTableEntry::config},
                                                     {"docs", &SourceTableEntry::docs}};
constexpr FlagKey<SourceColumnEntry> column_flags[] = {{"meta", &SourceColumnEntry::meta},
                                                       {"tags", &SourceColumnEntry::tags},
                                                       {"quote", &SourceColumnEntry::quote},
                                                       {"tests", &SourceColumnEntry::tests},
                                                       {"data_tests", &SourceColumnEntry::data_tests},
                                                       {"constraints", &SourceColumnEntry::constraints},
                                                       {"config", &SourceColumnEntry::config},
                                                       {"docs", &SourceColumnEntry::docs},
                                                       {"granularity", &SourceColumnEntry::granularity}};

// Notes the flag of the field's key, if the key is one of the flags; says whether it was.
template <typename Record>
bool read_flag(Record& record, std::span<const FlagKey<Record>> flags, const Field& field) {
    for (const auto& [key, flag] : flags) {
        if (key != field.key) continue;
        record.*flag = given_flag(field.node());
        return true;
    }
    return false;
}

template <typename Record>
void describe_flags(RecordText& text, const Record& record, std::span<const FlagKey<Record>> flags) {
    for (const auto& [key, flag] : flags) text.add_flag(key, record.*flag);
}

NodeResult<SourceTags> tags_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, strings_from_node);
}

NodeResult<QuotingEntry> quoting_from_node(const Raw& node, std::uint64_t line) {
    QuotingEntry quoting;
    auto read = read_record(node, line, quoting_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key)
            quoting.unknown = captured_values(field.captured);
        else if (field.key == "database")
            quoting.database = field_from_node(field.node(), field.line, bool_from_node);
        else if (field.key == "schema")
            quoting.schema = field_from_node(field.node(), field.line, bool_from_node);
        else if (field.key == "identifier")
            quoting.identifier = field_from_node(field.node(), field.line, bool_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return quoting;
}

// A source, a table or a column: its other keys captured, its unused keys noted, `name` and
// `description` read alike; `read_own_key` reads the rest.
template <typename Record, typename ReadOwnKey>
NodeResult<Record> entry_from_node(const Raw& node, std::uint64_t line,
                                   std::span<const std::string_view> keys,
                                   std::span<const FlagKey<Record>> flags, ReadOwnKey read_own_key) {
    Record record;
    auto read = read_record(node, line, keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key)
            record.unknown = captured_keys(field.captured);
        else if (read_flag(record, flags, field))
            return {};
        else if (field.key == "name")
            record.name = field_from_node(field.node(), field.line, string_from_node);
        else if (field.key == "description")
            record.description = field_from_node(field.node(), field.line, source_text_from_node);
        else
            read_own_key(record, field.key, field.node(), field.line);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return record;
}

// `quoting`, `tags` and `meta`, which a source and a table share.
template <typename Record>
bool read_grouping_key(Record& record, std::string_view key, const Raw& value, std::uint64_t line) {
    if (key == "quoting")
        record.quoting = field_from_node(value, line, quoting_from_node);
    else if (key == "tags")
        record.tags = field_from_node(value, line, tags_from_node);
    else if (key == "meta")
        record.meta = field_from_node(value, line, value_map_from_node);
    else
        return false;
    return true;
}

NodeResult<SourceColumnEntry> column_from_node(const Raw& node, std::uint64_t line) {
    return entry_from_node<SourceColumnEntry>(
        node, line, column_keys, column_flags,
        [](SourceColumnEntry& column, std::string_view key, const Raw& value, std::uint64_t key_line) {
            if (key == "data_type")
                column.data_type = field_from_node(value, key_line, source_text_from_node);
        });
}

NodeResult<std::vector<SourceColumnItem>> columns_from_node(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, column_from_node);
}

NodeResult<SourceTableEntry> table_from_node(const Raw& node, std::uint64_t line) {
    return entry_from_node<SourceTableEntry>(
        node, line, table_keys, table_flags,
        [](SourceTableEntry& table, std::string_view key, const Raw& value, std::uint64_t key_line) {
            if (read_grouping_key(table, key, value, key_line)) return;
            if (key == "identifier")
                table.identifier = field_from_node(value, key_line, source_text_from_node);
            else if (key == "columns")
                table.columns = field_from_node(value, key_line, columns_from_node);
        });
}

NodeResult<std::vector<SourceTableItem>> tables_from_node(const Raw& node, std::uint64_t line) {
    return located_loose_list_from_node(node, line, table_from_node);
}

NodeResult<SourceEntry> source_from_node(const Raw& node, std::uint64_t line) {
    return entry_from_node<SourceEntry>(
        node, line, source_keys, source_flags,
        [](SourceEntry& source, std::string_view key, const Raw& value, std::uint64_t key_line) {
            if (read_grouping_key(source, key, value, key_line)) return;
            if (key == "database")
                source.database = field_from_node(value, key_line, source_text_from_node);
            else if (key == "schema")
                source.schema = field_from_node(value, key_line, source_text_from_node);
            else if (key == "profile")
                source.profile = field_from_node(value, key_line, source_text_from_node);
            else if (key == "tables")
                source.tables = field_from_node(value, key_line, tables_from_node);
        });
}

NodeResult<std::vector<SourceItem>> sources_from_node(const Raw& node, std::uint64_t line) {
    return located_loose_list_from_node(node, line, source_from_node);
}

}  // namespace

NodeResult<std::string> source_text_from_node(const Raw& node, std::uint64_t line) {
    if (is_number(node) && !node.text.empty()) return node.text;
    switch (node.kind) {
        case RawKind::string:
            return node.text;
        case RawKind::boolean:
            return std::string(node.boolean ? "true" : "false");
        case RawKind::signed_integer:
            return std::to_string(node.signed_integer);
        case RawKind::unsigned_integer:
            return std::to_string(node.unsigned_integer);
        case RawKind::floating:
            return decimal_text(node.floating);
        default:
            return std::unexpected(invalid_type_error(node, line, "a string"));
    }
}

NodeResult<SourcesFile> sources_file_from_node(const Raw& root) {
    SourcesFile file;
    auto read = read_record(root, root.line, document_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == "sources")
            file.sources = field_from_node(field.node(), field.line, sources_from_node);
        else if (field.key == "version")
            file.version = given_flag(field.node());
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return file;
}

std::string describe(const QuotingEntry& quoting) {
    RecordText text;
    text.add("database", quoting.database);
    text.add("schema", quoting.schema);
    text.add("identifier", quoting.identifier);
    text.add_list("$unknown", quoting.unknown);
    return text.done();
}

std::string describe(const SourceColumnEntry& column) {
    RecordText text;
    text.add("name", column.name);
    text.add("description", column.description);
    text.add("data_type", column.data_type);
    describe_flags<SourceColumnEntry>(text, column, column_flags);
    text.add_list("$unknown", column.unknown);
    return text.done();
}

std::string describe(const SourceTableEntry& table) {
    RecordText text;
    text.add("name", table.name);
    text.add("identifier", table.identifier);
    text.add("description", table.description);
    text.add("quoting", table.quoting);
    text.add("tags", table.tags);
    text.add("meta", table.meta);
    text.add("columns", table.columns);
    describe_flags<SourceTableEntry>(text, table, table_flags);
    text.add_list("$unknown", table.unknown);
    return text.done();
}

std::string describe(const SourceEntry& source) {
    RecordText text;
    text.add("name", source.name);
    text.add("description", source.description);
    text.add("database", source.database);
    text.add("schema", source.schema);
    text.add("profile", source.profile);
    text.add("quoting", source.quoting);
    text.add("tags", source.tags);
    text.add("meta", source.meta);
    text.add("tables", source.tables);
    describe_flags<SourceEntry>(text, source, source_flags);
    text.add_list("$unknown", source.unknown);
    return text.done();
}

std::string describe(const SourcesFile& file) {
    RecordText text;
    text.add("sources", file.sources);
    text.add_flag("version", file.version);
    return text.done();
}

}  // namespace kiv
