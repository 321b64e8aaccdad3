/*
 * Turns an engine error into a file, a line and a message. The place is chosen first, then looked
 * up in the macro spans by template name; without a matching span the default file stays. The
 * message is the innermost error's even when the place is the outer one's.
 */
#include "kiv-core/src/render/template_error_text.h"

#include <fmt/format.h>

#include "lib/jinja/error.h"

namespace kiv {

std::string TemplateErrorText::text() const {
    if (line) return fmt::format("{}:{}: {}", file, *line, message);
    return fmt::format("{}: {}", file, message);
}

namespace {

// The innermost template error, or the outermost error's place when the innermost one has no
// template name.
const jinja::Error& located(const jinja::Error& error) {
    const jinja::Error& inner = error.innermost();
    return inner.template_name.empty() ? error : inner;
}

}  // namespace

TemplateErrorText template_error_text(const MacroSpans& spans, const std::string& default_file,
                                      const jinja::Error& error) {
    const jinja::Error& place = located(error);
    TemplateErrorText out{place.line == 0 ? std::nullopt : std::optional(place.line), default_file,
                          error.innermost().message()};
    const auto found = spans.find(place.template_name);
    if (found == spans.end() || !out.line) return out;
    for (const MacroFileSpan& span : found->second) {
        if (span.first_line <= *out.line && *out.line < span.first_line + span.line_count) {
            out.file = span.file;
            out.line = *out.line - span.first_line + 1;
            return out;
        }
    }
    return out;
}

}  // namespace kiv
