/*
 * Runs one fixed regular expression for each kind of name and turns its capture groups into
 * records. Four of the five scans take the text tag by tag, so a match's positions count from the
 * start of its tag and the tag's offset is added before a line is asked for. The macro scan
 * searches the whole text, because a macro's body lies between two tags.
 */
#include "kiv-core/src/preflight/references.h"

#include "kiv-core/src/preflight/template_tags.h"
#include "lib/regex/regex.h"

namespace kiv {
namespace {

// Most patterns take a name only when the character before it is no word character and no dot,
// so that `x.var(` and `my_var(` are not read as `var(`.
const TagPattern& var_pattern() {
    // Group 4 is the character after the name: a comma means a default follows, a bracket closes
    // the call. A name built by an expression, as in var('a' ~ x), is followed by neither and
    // gives no match.
    static const TagPattern compiled{
        regex::Regex::compile_fixed(R"((?:^|[^\w.])(env_var|var)\s*\(\s*(['"])([^'"]+)['"]\s*([,)]))"),
        "var"};
    return compiled;
}

const TagPattern& ref_pattern() {
    static const TagPattern compiled{
        regex::Regex::compile_fixed(R"((?:^|[^\w.])ref\s*\(\s*['"]([^'"]+)['"]\s*\))"), "ref"};
    return compiled;
}

const TagPattern& call_pattern() {
    static const TagPattern compiled{regex::Regex::compile_fixed(R"((?:^|[^\w.])([A-Za-z_]\w*)\s*\()"), "("};
    return compiled;
}

const TagPattern& attribute_pattern() {
    // No needle is set, since a match holds either a dot or a square bracket and no single text is
    // common to both forms.
    static const TagPattern compiled{regex::Regex::compile_fixed(
        R"((?:^|[^\w.])([A-Za-z_]\w*)\s*(?:\.\s*([A-Za-z_]\w*)|\[\s*['"]([^'"]+)['"]\s*\]))")};
    return compiled;
}

const regex::Regex& macro_pattern() {
    static const regex::Regex compiled = regex::Regex::compile_fixed(
        R"((?s)\{%-?\s*macro\s+([A-Za-z_]\w*)\s*\(.*?%\}(.*?)\{%-?\s*endmacro\s*-?%\})");
    return compiled;
}

}  // namespace

std::vector<VarReference> find_var_references(std::string_view text) {
    std::vector<VarReference> found;
    LineCounter lines(text);
    for_each_tag_match(text, var_pattern(), [&](const regex::Match& m, std::size_t offset) {
        found.push_back(VarReference{
            .name = std::string(*m.group(3)),
            .function = *m.group(1) == "var" ? VarFunction::var : VarFunction::env_var,
            .line = lines.line_at(offset + m.span(1)->begin),
            .has_default = *m.group(4) == ",",
        });
    });
    return found;
}

std::vector<NameAtLine> find_ref_targets(std::string_view text) {
    std::vector<NameAtLine> found;
    LineCounter lines(text);
    for_each_tag_match(text, ref_pattern(), [&](const regex::Match& m, std::size_t offset) {
        found.push_back(NameAtLine{std::string(*m.group(1)), lines.line_at(offset + m.span(1)->begin)});
    });
    return found;
}

std::vector<std::string> find_called_functions(std::string_view text) {
    std::vector<std::string> found;
    for_each_tag_match(text, call_pattern(),
                       [&](const regex::Match& m, std::size_t) { found.emplace_back(*m.group(1)); });
    return found;
}

std::vector<NameAtLine> find_attribute_refs(std::string_view text, std::string_view object) {
    std::vector<NameAtLine> found;
    LineCounter lines(text);
    for_each_tag_match(text, attribute_pattern(), [&](const regex::Match& m, std::size_t offset) {
        if (*m.group(1) != object) return;
        // One of the two groups takes part in a match: a.b fills group 2 and a['b'] fills group 3.
        const std::size_t group = m.span(2) ? 2 : 3;
        found.push_back(
            NameAtLine{std::string(*m.group(group)), lines.line_at(offset + m.span(group)->begin)});
    });
    return found;
}

std::vector<MacroBlock> find_macro_blocks(std::string_view text) {
    std::vector<MacroBlock> found;
    LineCounter lines(text);
    macro_pattern().for_each_match(text, [&](const regex::Match& m) {
        found.push_back(MacroBlock{std::string(*m.group(1)), std::string(*m.group(2)),
                                   lines.line_at(m.span(2)->begin) - 1});
    });
    return found;
}

}  // namespace kiv
