#include "kiv-core/src/config/yaml_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <span>

#include "lib/base/result.h"
#include "lib/os/fd.h"
#include "lib/yaml/text.h"

namespace kiv {
namespace {

base::Result<std::string> read_whole_file(const std::filesystem::path& path) {
    os::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return base::fail(os::error_text(errno));
    std::string text;
    std::size_t used = 0;
    for (;;) {
        if (text.size() - used < 65536) text.resize(text.size() + 65536 + text.size() / 2);
        auto got = os::read_some(fd.get(),
                                 std::as_writable_bytes(std::span(text.data() + used, text.size() - used)));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        used += *got;
    }
    text.resize(used);
    return text;
}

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
    auto text = read_whole_file(path);
    if (text && !yaml::is_utf8_text(*text)) {
        text = base::fail("stream did not contain valid UTF-8");
    }
    if (!text) {
        push_error(diagnostics, DiagnosticCode::io_error, std::move(file), std::nullopt,
                   "cannot read file: " + text.error().message);
        return std::nullopt;
    }
    return parse_yaml_document(std::move(*text), std::move(file), diagnostics);
}

}  // namespace kiv
