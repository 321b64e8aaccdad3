#include "kiv-core/src/config/output.h"

#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

constexpr std::string_view output_keys[] = {"name",        "format",   "queries",   "when",
                                            "destination", "template", "extension", "$unknown"};
constexpr std::string_view destination_keys[] = {"profile", "path", "attach", "$unknown"};
constexpr std::string_view template_keys[] = {"file", "bindings", "$unknown"};
constexpr std::string_view binding_keys[] = {"sheet",   "query", "result_index", "anchor", "header",
                                             "columns", "cell",  "value",        "column", "$unknown"};

NodeResult<StringOrBool> string_or_bool(const Raw& node, std::uint64_t line) {
    return string_or_bool_from_node(node, line);
}

NodeResult<Attach> attach_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, strings_from_node);
}

NodeResult<Destination> destination_from_node(const Raw& node, std::uint64_t line) {
    Destination destination;
    auto read = read_record(node, line, destination_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key)
            destination.unknown = captured_values(field.captured);
        else if (field.key == "profile")
            destination.profile = plain_from_node(field.node(), field.line, string_from_node);
        else if (field.key == "path")
            destination.path = plain_from_node(field.node(), field.line, string_from_node);
        else if (field.key == "attach")
            destination.attach = plain_from_node(field.node(), field.line, attach_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return destination;
}

NodeResult<std::vector<Loose<Destination>>> destination_list(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, destination_from_node);
}

NodeResult<Destinations> destinations_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, destination_from_node, destination_list);
}

NodeResult<TemplateBindingEntry> binding_from_node(const Raw& node, std::uint64_t line) {
    TemplateBindingEntry binding;
    auto read = read_record(node, line, binding_keys, [&](const Field& field) -> NodeResult<void> {
        const auto key = binding_key_from_str(field.key);
        if (!key) return {};
        if (key == BindingKey::unknown) {
            binding.unknown = captured_keys(field.captured);
            return {};
        }
        const Raw& value = field.node();
        switch (*key) {
            case BindingKey::sheet:
                binding.sheet = plain_from_node(value, field.line, string_from_node);
                break;
            case BindingKey::query:
                binding.query = plain_from_node(value, field.line, string_from_node);
                break;
            case BindingKey::result_index:
                binding.result_index = plain_from_node(value, field.line, u64_from_node);
                break;
            case BindingKey::anchor:
                binding.anchor = plain_from_node(value, field.line, string_from_node);
                break;
            case BindingKey::header:
                binding.header = plain_from_node(value, field.line, bool_from_node);
                break;
            case BindingKey::columns:
                binding.columns = plain_from_node(value, field.line, strings_from_node);
                break;
            case BindingKey::cell:
                binding.cell = plain_from_node(value, field.line, string_from_node);
                break;
            case BindingKey::value:
                binding.value = plain_from_node(value, field.line, string_from_node);
                break;
            case BindingKey::column:
                binding.column = plain_from_node(value, field.line, string_from_node);
                break;
            case BindingKey::unknown:
                break;
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return binding;
}

NodeResult<std::vector<Loose<TemplateBindingEntry>>> bindings_from_node(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, binding_from_node);
}

NodeResult<OutputTemplate> template_from_node(const Raw& node, std::uint64_t line) {
    OutputTemplate output_template;
    auto read = read_record(node, line, template_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key)
            output_template.unknown = captured_keys(field.captured);
        else if (field.key == "file")
            output_template.file = plain_from_node(field.node(), field.line, string_from_node);
        else if (field.key == "bindings")
            output_template.bindings = plain_from_node(field.node(), field.line, bindings_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return output_template;
}

}  // namespace

std::optional<OutputKey> output_key_from_str(std::string_view key) {
    return key_from_str<OutputKey>(output_keys, key);
}

std::optional<BindingKey> binding_key_from_str(std::string_view key) {
    return key_from_str<BindingKey>(binding_keys, key);
}

NodeResult<Output> output_from_node(const Raw& node, std::uint64_t line) {
    Output output;
    auto read = read_record(node, line, output_keys, [&](const Field& field) -> NodeResult<void> {
        const auto key = output_key_from_str(field.key);
        if (!key) return {};
        if (key == OutputKey::unknown) {
            output.unknown = captured_values(field.captured);
            return {};
        }
        const Raw& value = field.node();
        switch (*key) {
            case OutputKey::name:
                output.name = plain_from_node(value, field.line, string_from_node);
                break;
            case OutputKey::format:
                output.format = plain_from_node(value, field.line, string_from_node);
                break;
            case OutputKey::queries:
                output.queries = plain_from_node(value, field.line, strings_from_node);
                break;
            case OutputKey::when:
                output.when = plain_from_node(value, field.line, string_or_bool);
                break;
            case OutputKey::destination:
                output.destination = plain_from_node(value, field.line, destinations_from_node);
                break;
            case OutputKey::template_:
                output.template_ = plain_from_node(value, field.line, template_from_node);
                break;
            case OutputKey::extension:
                output.extension = plain_from_node(value, field.line, string_or_bool);
                break;
            case OutputKey::unknown:
                break;
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return output;
}

std::string describe(const Destination& destination) {
    RecordText text;
    text.add("profile", destination.profile);
    text.add("path", destination.path);
    text.add("attach", destination.attach);
    text.add_list("$unknown", destination.unknown);
    return text.done();
}

std::string describe(const TemplateBindingEntry& binding) {
    RecordText text;
    text.add("sheet", binding.sheet);
    text.add("query", binding.query);
    text.add("result_index", binding.result_index);
    text.add("anchor", binding.anchor);
    text.add("header", binding.header);
    text.add("columns", binding.columns);
    text.add("cell", binding.cell);
    text.add("value", binding.value);
    text.add("column", binding.column);
    text.add_list("$unknown", binding.unknown);
    return text.done();
}

std::string describe(const OutputTemplate& output_template) {
    RecordText text;
    text.add("file", output_template.file);
    text.add("bindings", output_template.bindings);
    text.add_list("$unknown", output_template.unknown);
    return text.done();
}

std::string describe(const Output& output) {
    RecordText text;
    text.add("name", output.name);
    text.add("format", output.format);
    text.add("queries", output.queries);
    text.add("when", output.when);
    text.add("destination", output.destination);
    text.add("template", output.template_);
    text.add("extension", output.extension);
    text.add_list("$unknown", output.unknown);
    return text.done();
}

}  // namespace kiv
