#include "kiv-core/src/config/yaml_file.h"

#include "lib/base/result.h"
#include "lib/os/read_file.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

// Far more than the reader's limits let through, so a larger file (or an endless one such as a
// link to a device) is refused before it is read whole.
constexpr std::size_t max_file_bytes = std::size_t{256} << 20;

}  // namespace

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
    auto read = os::read_file_bounded(path, max_file_bytes);
    std::optional<std::string> failure;
    if (!read)
        failure = read.error().message;
    else if (!read->whole)
        failure = "the file is larger than 256 MiB";
    else if (!text::is_utf8_text(read->bytes))
        failure = "stream did not contain valid UTF-8";
    if (failure) {
        push_error(diagnostics, DiagnosticCode::io_error, std::move(file), std::nullopt,
                   "cannot read file: " + *failure);
        return std::nullopt;
    }
    return parse_yaml_document(std::move(read->bytes), std::move(file), diagnostics);
}

}  // namespace kiv
