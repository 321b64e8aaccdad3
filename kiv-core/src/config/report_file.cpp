/*
 * Reads one report document into a ReportFile and describes it from the same key tables.
 * report_from_node applies report_fields to the root, and the list keys `queries` and `sets` go
 * item by item through readers that return an entry even for a bad item. A query item is then read
 * by query_shape as a bare name or as a QueryMap.
 */
#include "kiv-core/src/config/report_file.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

// `columns` and `style` have no reader: free_form stores them as JSON, so their shape is not
// checked at this stage.
KeyFields query_fields(QueryMap& entry) {
    return {
        plain("query", entry.query, string_from_node),
        plain("profile", entry.profile, string_from_node),
        plain("tab", entry.tab, bool_from_node),
        plain("tab_name", entry.tab_name, string_from_node),
        plain("anchor", entry.anchor, string_from_node),
        plain("header", entry.header, bool_from_node),
        free_form("columns", entry.columns),
        plain("autofit", entry.autofit, bool_from_node),
        free_form("style", entry.style),
        capture(entry.unknown, captured_keys),
    };
}

NodeResult<QueryMap> query_map_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<QueryMap>(node, line, query_fields);
}

NodeResult<OneOf<std::string, QueryMap>> query_shape(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, query_map_from_node);
}

// A list whose items are read by a reader that never fails.
template <typename ReadItem>
auto items_of(ReadItem read_item) {
    // The item type is whatever read_item returns, here an entry that carries its own error, so a
    // bad item keeps its place in the vector and its neighbours are still read. Only a node that
    // is not a list fails, and an empty list gives an empty vector. read_item is captured by copy
    // because the reader outlives this call.
    return [read_item](const Raw& node,
                       std::uint64_t line) -> NodeResult<std::vector<decltype(read_item(node))>> {
        if (node.kind != RawKind::list) return std::unexpected(invalid_type_error(node, line, "a list"));
        std::vector<decltype(read_item(node))> items;
        for (const Raw& item : node.items) items.push_back(read_item(item));
        return items;
    };
}

// The readers given to items_of are declared in the headers, which lets this table name
// query_entry_from_node before its definition below.
KeyFields report_fields(ReportFile& file) {
    return {
        given("name", file.name, string_from_node),
        given("description", file.description, string_from_node),
        given("meta", file.meta, value_map_from_node),
        given("tags", file.tags, strings_from_node),
        given("queries", file.queries, items_of(query_entry_from_node)),
        flag("output", file.output),
        given("profile", file.profile, string_from_node),
        given("sets", file.sets, items_of(set_entry_from_node)),
        given("default_set", file.default_set, string_from_node),
        given("vars", file.vars, value_map_from_node),
        given("var_schema", file.var_schema, var_schema_from_node),
        given("timezone", file.timezone, string_from_node),
        given("locale", file.locale, string_from_node),
        flag("plugins", file.plugins),
        flag("sources", file.sources),
        located_flag("schedule", file.schedule),
        capture(file.unknown, captured_keys),
    };
}

}  // namespace

QueryEntry query_entry_from_node(const Raw& node) { return located_loose(node, node.line, query_shape); }

// The result is Loose rather than NodeResult, so the caller receives a failed root as a value next
// to good ones. The lambda binds report_fields, because loose calls its reader with just a node
// and a line.
Loose<ReportFile> report_from_node(const Raw& root) {
    return loose(root, root.line, [](const Raw& node, std::uint64_t line) {
        return record_from_node<ReportFile>(node, line, report_fields);
    });
}

std::string describe(const QueryMap& entry) { return describe_record(entry, query_fields); }
std::string describe(const ReportFile& file) { return describe_record(file, report_fields); }

}  // namespace kiv
