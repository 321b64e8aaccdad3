#include "kiv-core/src/config/yaml_file.h"

#include "lib/base/result.h"
#include "lib/os/read_file.h"
#include "lib/yaml/text.h"

namespace kiv {

std::optional<YamlDocument> parse_yaml_document(std::string text, std::filesystem::path file,
                                                Diagnostics& diagnostics) {
    auto node = parse_yaml_node(text);
    if (!node) {
        push_error(diagnostics, DiagnosticCode::yaml_syntax, std::move(file), node.error().line,
                   "invalid YAML: " + node.error().message);
        return std::nullopt;
    }
    YamlDocument document{std::move(file), std::move(text), node_to_json(*node), std::move(*node)};
    return document;
}

std::optional<YamlDocument> read_yaml_file(const std::filesystem::path& path, std::filesystem::path file,
                                           Diagnostics& diagnostics) {
    auto read = os::read_whole_file(path);
    std::optional<std::string> failure;
    if (!read)
        failure = read.error().message;
    else if (!yaml::is_utf8_text(*read))
        failure = "stream did not contain valid UTF-8";
    if (failure) {
        push_error(diagnostics, DiagnosticCode::io_error, std::move(file), std::nullopt,
                   "cannot read file: " + *failure);
        return std::nullopt;
    }
    return parse_yaml_document(std::move(*read), std::move(file), diagnostics);
}

}  // namespace kiv
