/*
 * Reads a sources document as a tree: the file holds sources, a source holds tables, and a table
 * holds columns. Each level has a table of keys, a reader for one record and a reader for the list
 * of them, and the given row of the level above calls that list reader. The lists are loose, so a
 * bad entry keeps its error in place and its siblings are still read. The describe functions at
 * the end use the same key tables.
 */
#include "kiv-core/src/config/sources_file.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

// Tags may be a single string or a list of strings, and SourceTags keeps which form was written.
NodeResult<SourceTags> tags_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, strings_from_node);
}

// This capture uses captured_values where the others in this group of records use captured_keys,
// so unlisted quoting entries are kept in another form.
KeyFields quoting_fields(QuotingEntry& quoting) {
    return {
        given("database", quoting.database, bool_from_node),
        given("schema", quoting.schema, bool_from_node),
        given("identifier", quoting.identifier, bool_from_node),
        capture(quoting.unknown, captured_values),
    };
}

NodeResult<QuotingEntry> quoting_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<QuotingEntry>(node, line, quoting_fields);
}

// The flags are keys accepted and not used: only whether each was given is kept.
KeyFields column_fields(SourceColumnEntry& column) {
    // The name goes through string_from_node, but the description and the data type go through
    // source_text_from_node, which also turns numbers and booleans into text.
    return {
        given("name", column.name, string_from_node),
        given("description", column.description, source_text_from_node),
        given("data_type", column.data_type, source_text_from_node),
        flag("meta", column.meta),
        flag("tags", column.tags),
        flag("quote", column.quote),
        flag("tests", column.tests),
        flag("data_tests", column.data_tests),
        flag("constraints", column.constraints),
        flag("config", column.config),
        flag("docs", column.docs),
        flag("granularity", column.granularity),
        capture(column.unknown, captured_keys),
    };
}

NodeResult<SourceColumnEntry> column_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<SourceColumnEntry>(node, line, column_fields);
}

// Columns are read without a position of their own, while tables and sources use the located form
// of the list reader.
NodeResult<std::vector<SourceColumnItem>> columns_from_node(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, column_from_node);
}

// `quoting`, `tags` and `meta` use the same readers as in source_fields, so a change to one of
// those readers affects both levels. Nothing is merged here: a table holds only what was written
// on the table itself.
KeyFields table_fields(SourceTableEntry& table) {
    return {
        given("name", table.name, string_from_node),
        given("identifier", table.identifier, source_text_from_node),
        given("description", table.description, source_text_from_node),
        given("quoting", table.quoting, quoting_from_node),
        given("tags", table.tags, tags_from_node),
        given("meta", table.meta, value_map_from_node),
        given("columns", table.columns, columns_from_node),
        flag("loaded_at_field", table.loaded_at_field),
        flag("loaded_at_query", table.loaded_at_query),
        flag("tests", table.tests),
        flag("data_tests", table.data_tests),
        flag("freshness", table.freshness),
        flag("external", table.external),
        flag("config", table.config),
        flag("docs", table.docs),
        capture(table.unknown, captured_keys),
    };
}

NodeResult<SourceTableEntry> table_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<SourceTableEntry>(node, line, table_fields);
}

NodeResult<std::vector<SourceTableItem>> tables_from_node(const Raw& node, std::uint64_t line) {
    return located_loose_list_from_node(node, line, table_from_node);
}

// `loader` and `overrides` are flags at this level only; in a table they have no row and go to the
// capture.
KeyFields source_fields(SourceEntry& source) {
    return {
        given("name", source.name, string_from_node),
        given("description", source.description, source_text_from_node),
        given("database", source.database, source_text_from_node),
        given("schema", source.schema, source_text_from_node),
        given("profile", source.profile, source_text_from_node),
        given("quoting", source.quoting, quoting_from_node),
        given("tags", source.tags, tags_from_node),
        given("meta", source.meta, value_map_from_node),
        given("tables", source.tables, tables_from_node),
        flag("loader", source.loader),
        flag("loaded_at_field", source.loaded_at_field),
        flag("loaded_at_query", source.loaded_at_query),
        flag("config", source.config),
        flag("overrides", source.overrides),
        flag("freshness", source.freshness),
        flag("docs", source.docs),
        capture(source.unknown, captured_keys),
    };
}

NodeResult<SourceEntry> source_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<SourceEntry>(node, line, source_fields);
}

NodeResult<std::vector<SourceItem>> sources_from_node(const Raw& node, std::uint64_t line) {
    return located_loose_list_from_node(node, line, source_from_node);
}

// SourcesFile is described by two rows and no capture, so other top-level keys get no place in the
// record. For `version` only its presence is kept, not its number.
KeyFields document_fields(SourcesFile& file) {
    return {
        given("sources", file.sources, sources_from_node),
        flag("version", file.version),
    };
}

}  // namespace

// Accepts any scalar with a value as text, so that an unquoted number or boolean can stand where a
// string is wanted. The result is a plain string and no longer shows which kind was written.
NodeResult<std::string> source_text_from_node(const Raw& node, std::uint64_t line) {
    // Must come before the switch, because the text of a number can hold more than its parsed
    // value. A floating node with the text "1.10" gives "1.10" here, whereas formatting the double
    // would lose the final zero.
    if (is_number(node) && !node.text.empty()) return node.text;
    switch (node.kind) {
        case RawKind::string:
            return node.text;
        // The word is built from the parsed flag, so the result is "true" or "false" whatever
        // node.text holds.
        case RawKind::boolean:
            return std::string(node.boolean ? "true" : "false");
        // This case and the two number cases below serve nodes without text, for which the parsed
        // value is all there is to format.
        case RawKind::signed_integer:
            return std::to_string(node.signed_integer);
        case RawKind::unsigned_integer:
            return std::to_string(node.unsigned_integer);
        case RawKind::floating:
            return decimal_text(node.floating);
        // Null, lists and maps end here, so a key written with nothing does not turn into an empty
        // string.
        default:
            return std::unexpected(invalid_type_error(node, line, "a string"));
    }
}

// The root supplies its own line, while nested readers receive the line from their caller.
NodeResult<SourcesFile> sources_file_from_node(const Raw& root) {
    return record_from_node<SourcesFile>(root, root.line, document_fields);
}

std::string describe(const QuotingEntry& quoting) { return describe_record(quoting, quoting_fields); }
std::string describe(const SourceColumnEntry& column) { return describe_record(column, column_fields); }
std::string describe(const SourceTableEntry& table) { return describe_record(table, table_fields); }
std::string describe(const SourceEntry& source) { return describe_record(source, source_fields); }
std::string describe(const SourcesFile& file) { return describe_record(file, document_fields); }

}  // namespace kiv
