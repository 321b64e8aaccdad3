#pragma once
// A failed render as a located message: the file and line to show, and the innermost error's
// text. Lines inside a namespace template are mapped back to the macro file they came from.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace jinja {
struct Error;
}

namespace kiv {

struct TemplateErrorText {
    std::optional<std::uint32_t> line;  // 1-based
    std::string file;
    std::string message;

    // "file:line: message", or "file: message" without a line.
    std::string text() const;
    bool operator==(const TemplateErrorText&) const = default;
};

// One macro file's place in a namespace template.
struct MacroFileSpan {
    std::string file;  // as messages show it
    std::uint32_t first_line = 1;
    std::uint32_t line_count = 0;
};

// Namespace template name to the spans of its macro files.
using MacroSpans = std::map<std::string, std::vector<MacroFileSpan>, std::less<>>;

TemplateErrorText template_error_text(const MacroSpans& spans, const std::string& default_file,
                                      const jinja::Error& error);

}  // namespace kiv
