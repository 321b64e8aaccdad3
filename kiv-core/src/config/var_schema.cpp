/*
 * Reads variable declarations from a node tree and describes them as text. One table of keys,
 * definition_fields, serves both directions, so a key added there is read and described alike. A
 * schema goes through named_from_node, which is handed definition_from_node for its entries, and
 * an error from it is returned in place of the schema.
 */
#include "kiv-core/src/config/var_schema.h"

#include "kiv-core/src/config/key_fields.h"
#include "kiv-core/src/config/variable_declaration.h"

namespace kiv {
namespace {

NodeResult<std::vector<nlohmann::ordered_json>> any_values(const Raw& node, std::uint64_t line) {
    return list_from_node(node, line, any_value_from_node);
}

// Strict: the first bad value fails the declaration.
KeyFields definition_fields(Definition& definition) {
    return {
        required(strict("type", definition.type, deserialize_variable_type)),
        strict("default", definition.default_value, optional_of(any_value_from_node)),
        strict("allowed", definition.allowed, optional_of(any_values)),
        strict("description", definition.description, optional_of(string_from_node)),
        strict("required", definition.required, bool_from_node),
        strict("pattern", definition.pattern, optional_of(string_from_node)),
        strict("max_length", definition.max_length, optional_u32_from_node),
    };
}

}  // namespace

NodeResult<Definition> definition_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<Definition>(node, line, definition_fields);
}

NodeResult<VarSchema> var_schema_from_node(const Raw& node, std::uint64_t line) {
    auto entries = named_from_node(node, line, definition_from_node);
    if (!entries) return std::unexpected(entries.error());
    VarSchema schema;
    // Of two entries with the same name the later one in the list replaces the earlier; emplace
    // would keep the first.
    for (auto& entry : *entries) schema.insert_or_assign(entry.name, std::move(entry.value));
    return schema;
}

std::string describe(VariableType type) { return describe(std::string(variable_type_text(type))); }

std::string describe(const Definition& definition) { return describe_record(definition, definition_fields); }

std::string describe(const VarSchema& schema) {
    // Walking the map gives the names in byte order, whatever order the entries had.
    RecordText text;
    for (const auto& [name, definition] : schema) text.add_value(name, definition);
    return text.done();
}

}  // namespace kiv
