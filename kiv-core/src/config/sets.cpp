/*
 * Reads Sets documents, which map a name to a declaration, and the items of a report's `sets:`
 * list, which are bare names or maps. A map item can hold its own `queries` list, whose items
 * again are a name or a small map, so one_of is used at both levels. Each record's key table
 * drives reading and describing, and the one of SetMapItem also supplies the numbers that
 * set_key_from_str returns.
 */
#include "kiv-core/src/config/sets.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

KeyFields declaration_fields(SetDeclaration& declaration) {
    return {
        plain("profile", declaration.profile, string_from_node),
        plain("vars", declaration.vars, value_map_from_node),
        plain("locale", declaration.locale, string_from_node),
    };
}

// A Set written with no value has no declaration.
NodeResult<std::optional<SetDeclaration>> declaration_from_node(const Raw& node, std::uint64_t line) {
    // A null node is a valid result, not an error. A name with nothing after it gives an empty
    // optional, while a name with an empty map goes on to record_from_node and gives a declaration
    // whose fields are all unset.
    if (node.kind == RawKind::null) return std::optional<SetDeclaration>();
    auto declaration = record_from_node<SetDeclaration>(node, line, declaration_fields);
    // The error is wrapped anew because the two results hold different value types.
    if (!declaration) return std::unexpected(declaration.error());
    return std::optional<SetDeclaration>(std::move(*declaration));
}

KeyFields set_query_fields(SetQueryMap& entry) {
    return {
        plain("query", entry.query, string_from_node),
        plain("tab", entry.tab, bool_from_node),
        plain("tab_name", entry.tab_name, string_from_node),
    };
}

NodeResult<SetQueryMap> set_query_map_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<SetQueryMap>(node, line, set_query_fields);
}

NodeResult<OneOf<std::string, SetQueryMap>> set_query_shape(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, set_query_map_from_node);
}

// Fails only when the node is not a list. set_query_entry_from_node returns a Loose entry, so a
// bad item is kept with its error and the rest of the list is still read.
NodeResult<std::vector<SetQueryEntry>> set_queries_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind != RawKind::list) return std::unexpected(invalid_type_error(node, line, "a list"));
    std::vector<SetQueryEntry> entries;
    for (const Raw& item : node.items) entries.push_back(set_query_entry_from_node(item));
    return entries;
}

// The order of the rows is the numbering given out by set_key_from_str, so moving or inserting a
// row changes the numbers its callers see. New rows also shift `$unknown` and the number for other
// text.
KeyFields set_item_fields(SetMapItem& item) {
    return {
        plain("name", item.name, string_from_node),
        given("profile", item.profile, string_from_node),
        plain("vars", item.vars, value_map_from_node),
        given("exclude", item.exclude, strings_from_node),
        given("queries", item.queries, set_queries_from_node),
        plain("tab_names", item.tab_names, value_map_from_node),
        free_form("output", item.output),
        plain("locale", item.locale, string_from_node),
        flag("schedule", item.schedule),
        capture(item.unknown, captured_keys),
    };
}

NodeResult<SetMapItem> set_map_item_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<SetMapItem>(node, line, set_item_fields);
}

NodeResult<OneOf<std::string, SetMapItem>> set_entry_shape(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, set_map_item_from_node);
}

}  // namespace

// Looks the key up by its row in set_item_fields: "name" gives 0 and "tab_names" gives 5.
std::size_t set_key_from_str(std::string_view key) {
    if (auto position = key_position<SetMapItem>(set_item_fields, key)) return *position;
    SetMapItem item;
    // A key without a row gets the number just past the last one. With ten rows, 0 to 9, that is
    // 10; the empty item exists only so that the table can be built and counted.
    return set_item_fields(item).size();
}

NodeResult<std::vector<SetDeclarationEntry>> sets_file_from_node(const Raw& root) {
    return loose_named_from_node(root, root.line, declaration_from_node);
}

SetEntry set_entry_from_node(const Raw& node) { return located_loose(node, node.line, set_entry_shape); }

SetQueryEntry set_query_entry_from_node(const Raw& node) { return loose(node, node.line, set_query_shape); }

std::string describe(const SetDeclaration& declaration) {
    return describe_record(declaration, declaration_fields);
}
std::string describe(const SetQueryMap& entry) { return describe_record(entry, set_query_fields); }
std::string describe(const SetMapItem& item) { return describe_record(item, set_item_fields); }

}  // namespace kiv
