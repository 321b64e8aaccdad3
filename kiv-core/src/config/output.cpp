/*
 * Reads one output entry, a map whose members can hold further records: destinations, and a
 * template with its bindings. Each record has a key table that both its reader and its description
 * use, and the tables nest by naming the inner record's reader as the reader of a key. Values are
 * read with `plain`, so an error stays in the member it belongs to and the other keys are still
 * read. Two of the tables also turn key names into enum values by position.
 */
#include "kiv-core/src/config/output.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

NodeResult<StringOrBool> string_or_bool(const Raw& node, std::uint64_t line) {
    return string_or_bool_from_node(node, line);
}

// Both `attach: a` and `attach: [a, b]` are accepted.
NodeResult<Attach> attach_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, strings_from_node);
}

KeyFields destination_fields(DestinationEntry& destination) {
    return {
        plain("profile", destination.profile, string_from_node),
        plain("path", destination.path, string_from_node),
        plain("attach", destination.attach, attach_from_node),
        capture(destination.unknown, captured_values),
    };
}

NodeResult<DestinationEntry> destination_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<DestinationEntry>(node, line, destination_fields);
}

// Each item keeps its own result, so one bad destination does not fail the list.
NodeResult<std::vector<Loose<DestinationEntry>>> destination_list(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, destination_from_node);
}

// One destination map or a list of them. Trying a list node as a single destination costs little,
// because `record_from_node` rejects it before a table is built.
NodeResult<DestinationEntries> destinations_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, destination_from_node, destination_list);
}

// In the order of `BindingKey`.
KeyFields binding_fields(TemplateBindingEntry& binding) {
    // An entry's position is cast to `BindingKey`: `anchor` is at 3, so it gives the enum value 3.
    // Adding or moving an entry needs the same change in the enum.
    return {
        plain("sheet", binding.sheet, string_from_node),
        plain("query", binding.query, string_from_node),
        plain("result_index", binding.result_index, u64_from_node),
        plain("anchor", binding.anchor, string_from_node),
        plain("header", binding.header, bool_from_node),
        plain("columns", binding.columns, strings_from_node),
        plain("cell", binding.cell, string_from_node),
        plain("value", binding.value, string_from_node),
        plain("column", binding.column, string_from_node),
        capture(binding.unknown, captured_keys),
    };
}

NodeResult<TemplateBindingEntry> binding_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<TemplateBindingEntry>(node, line, binding_fields);
}

NodeResult<std::vector<Loose<TemplateBindingEntry>>> bindings_from_node(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, binding_from_node);
}

KeyFields template_fields(TemplateEntry& output_template) {
    return {
        plain("file", output_template.file, string_from_node),
        plain("bindings", output_template.bindings, bindings_from_node),
        capture(output_template.unknown, captured_keys),
    };
}

NodeResult<TemplateEntry> template_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<TemplateEntry>(node, line, template_fields);
}

// In the order of `OutputKey`.
KeyFields output_fields(OutputEntry& output) {
    // Positions count here as well: `destination` is at 4 and is cast to that value of
    // `OutputKey`.
    return {
        plain("name", output.name, string_from_node),
        plain("format", output.format, string_from_node),
        plain("queries", output.queries, strings_from_node),
        plain("when", output.when, string_or_bool),
        plain("destination", output.destination, destinations_from_node),
        plain("template", output.template_, template_from_node),
        plain("extension", output.extension, string_or_bool),
        capture(output.unknown, captured_values),
    };
}

}  // namespace

// The table is bound to an empty record just to search its keys. The capture's own key `$unknown`
// matches too, at position 7; any other text outside the table gives no value.
std::optional<OutputKey> output_key_from_str(std::string_view key) {
    auto position = key_position<OutputEntry>(output_fields, key);
    if (!position) return std::nullopt;
    return static_cast<OutputKey>(*position);
}

// Works as for outputs, with the capture at position 9.
std::optional<BindingKey> binding_key_from_str(std::string_view key) {
    auto position = key_position<TemplateBindingEntry>(binding_fields, key);
    if (!position) return std::nullopt;
    return static_cast<BindingKey>(*position);
}

// No entry of the table is strict or required, so a bad value or an absent key does not fail the
// output.
NodeResult<OutputEntry> output_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<OutputEntry>(node, line, output_fields);
}

std::string describe(const DestinationEntry& destination) {
    return describe_record(destination, destination_fields);
}
std::string describe(const TemplateBindingEntry& binding) { return describe_record(binding, binding_fields); }
std::string describe(const TemplateEntry& output_template) {
    return describe_record(output_template, template_fields);
}
std::string describe(const OutputEntry& output) { return describe_record(output, output_fields); }

}  // namespace kiv
