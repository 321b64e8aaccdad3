#include "kiv-core/src/config/var_schema.h"

#include "kiv-core/src/config/fields.h"
#include "kiv-core/src/config/record_text.h"
#include "kiv-core/src/config/variable_declaration.h"

namespace kiv {
namespace {

constexpr std::string_view definition_keys[] = {"type",     "default", "allowed",   "description",
                                                "required", "pattern", "max_length"};

NodeResult<std::vector<nlohmann::ordered_json>> any_values(const Raw& node, std::uint64_t line) {
    return list_from_node(node, line, any_value_from_node);
}

}  // namespace

NodeResult<Definition> definition_from_node(const Raw& node, std::uint64_t line) {
    Definition definition;
    bool type_given = false;
    auto read = read_record(node, line, definition_keys, [&](const Field& field) -> NodeResult<void> {
        const auto which = variable_field_identifier(field.key);
        if (!which) return std::unexpected(which.error());
        const Raw& value = field.node();
        switch (*which) {
            case VariableField::type:
                type_given = true;
                return assign(definition.type, deserialize_variable_type(value, field.line));
            case VariableField::default_:
                return assign(definition.default_value,
                              optional_from_node(value, field.line, any_value_from_node));
            case VariableField::allowed:
                return assign(definition.allowed, optional_from_node(value, field.line, any_values));
            case VariableField::description:
                return assign(definition.description,
                              optional_from_node(value, field.line, string_from_node));
            case VariableField::required:
                return assign(definition.required, bool_from_node(value, field.line));
            case VariableField::pattern:
                return assign(definition.pattern, optional_from_node(value, field.line, string_from_node));
            case VariableField::max_length:
                return assign(definition.max_length, optional_u32_from_node(value, field.line));
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (!type_given) return std::unexpected(record_error(node, missing_field("type")));
    return definition;
}

NodeResult<VarSchema> var_schema_from_node(const Raw& node, std::uint64_t line) {
    auto entries = named_from_node(node, line, definition_from_node);
    if (!entries) return std::unexpected(entries.error());
    VarSchema schema;
    for (auto& entry : *entries) schema.insert_or_assign(entry.name, std::move(entry.value));
    return schema;
}

std::string describe(const Definition& definition) {
    RecordText text;
    text.add_value("type", std::string(variable_type_text(definition.type)));
    text.add("default", definition.default_value);
    text.add("allowed", definition.allowed);
    text.add("description", definition.description);
    text.add_value("required", definition.required);
    text.add("pattern", definition.pattern);
    text.add("max_length", definition.max_length);
    return text.done();
}

std::string describe(const VarSchema& schema) {
    RecordText text;
    for (const auto& [name, definition] : schema) text.add_value(name, definition);
    return text.done();
}

}  // namespace kiv
