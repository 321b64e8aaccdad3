/*
 * Joins macro files into one template source per owner and builds the import header that goes in
 * front of template text. build_macro_namespaces calls discover_macros once for the project and
 * once per package. discover_macros scans each text for macro names and records which lines of the
 * joined source came from which file. read_macro_setup wraps the outcome, or its error, with the
 * caches that renderers share. The first file that can't be read or isn't valid UTF-8 ends the
 * build with an error.
 */
#include "kiv-core/src/render/macro_files.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/render/compiled_templates.h"
#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/src/render/shared_names.h"
#include "lib/regex/regex.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

// Group 1 is the macro's name: `{%- macro money(x) %}` gives `money`.
constexpr std::string_view macro_pattern = R"(\{%-?\s*macro\s+([A-Za-z_]\w*))";

// The macro names in the text, or nothing when the text is not valid UTF-8.
std::optional<std::vector<std::string>> macro_names(std::string_view text) {
    // An empty result means unreadable text, which discover_macros reports as an error. A valid
    // file without macros gives an empty list instead, and that is no error.
    if (!text::is_valid_utf8(text)) return std::nullopt;
    // Static, so the pattern is compiled on the first call and reused by later ones.
    static const regex::Regex pattern = regex::Regex::compile_fixed(macro_pattern);
    std::vector<std::string> names;
    pattern.for_each_match(text, [&](const regex::Match& match) { names.emplace_back(*match.group(1)); });
    return names;
}

// Counts breaks, not lines: a last line without a break isn't counted. discover_macros adds the
// missing break before it measures a file.
std::uint32_t line_breaks(std::string_view text) {
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

TemplateErrorText unreadable(const MacroFile& file, std::string_view why) {
    return TemplateErrorText{std::nullopt, file.shown, fmt::format("can't read macro file: {}", why)};
}

}  // namespace

std::expected<DiscoveredMacros, TemplateErrorText> discover_macros(const std::vector<MacroFile>& files,
                                                                   FileTexts& texts) {
    DiscoveredMacros out;
    for (const MacroFile& file : files) {
        auto read = texts.read(file.path);
        if (!read) return std::unexpected(unreadable(file, read.error().message));
        const std::string& text = **read;
        auto names = macro_names(text);
        if (!names) return std::unexpected(unreadable(file, "stream did not contain valid UTF-8"));
        const std::uint32_t first_line = 1 + line_breaks(out.source);
        out.names.insert(out.names.end(), names->begin(), names->end());
        // Must be counted before the append, so that the difference below is this file's own
        // length: 2 breaks before and 5 after give a span of 3 lines.
        const std::uint32_t before = line_breaks(out.source);
        out.source += text;
        // Without this break the next file would continue this one's last line and the spans would
        // be off. An empty file adds nothing and gets a span of 0 lines.
        if (!out.source.empty() && out.source.back() != '\n') out.source += '\n';
        out.spans.push_back(MacroFileSpan{file.shown, first_line, line_breaks(out.source) - before});
    }
    return out;
}

// The name `utils` gives `__kiv_package_utils__`.
std::string package_namespace_name(std::string_view package) {
    return fmt::format("__kiv_package_{}__", package);
}

namespace {

// A package's file as messages show it: relative to the project when it lies inside it.
std::string shown_package_path(const std::filesystem::path& project_dir, const std::filesystem::path& path) {
    // A purely textual comparison that doesn't touch the disk, so links aren't resolved. From
    // `/p`, `/p/ext/m.sql` becomes `ext/m.sql`, while `/q/m.sql` becomes `../q/m.sql` and is
    // therefore shown in full.
    const std::filesystem::path relative = path.lexically_relative(project_dir);
    if (relative.empty() || *relative.begin() == "..") return path.generic_string();
    return relative.generic_string();
}

}  // namespace

std::expected<MacroNamespaces, TemplateErrorText> build_macro_namespaces(
    const std::filesystem::path& project_dir, const std::vector<std::string>& macro_files,
    const std::vector<MacroPackage>& packages, FileTexts& texts) {
    MacroNamespaces out;
    std::vector<MacroFile> project_files;
    for (const std::string& file : macro_files) project_files.push_back(MacroFile{project_dir / file, file});
    auto project = discover_macros(project_files, texts);
    if (!project) return std::unexpected(project.error());
    out.project_added = !project->names.empty();
    // An import tag needs at least one name, so a project without macros gets no tag. Names `a`
    // and `b` give `{% from "__kiv_macros__" import a, b %}`; the doubled braces are fmt's
    // escapes.
    if (out.project_added) {
        out.header = fmt::format("{{% from \"{}\" import {} %}}", project_macros_template,
                                 fmt::join(project->names, ", "));
    }
    // Added even when there are no macros, with `added` false, so that the project's template
    // keeps the first place.
    out.templates.push_back(MacroTemplate{std::string(project_macros_template), std::move(project->source),
                                          std::move(project->spans), out.project_added});
    for (const MacroPackage& package : packages) {
        std::vector<MacroFile> files;
        for (const auto& path : package.macro_files) {
            files.push_back(MacroFile{path, shown_package_path(project_dir, path)});
        }
        auto found = discover_macros(files, texts);
        if (!found) return std::unexpected(found.error());
        std::string name = package_namespace_name(package.name);
        // Packages are imported whole under their own name, so their macros are called as
        // `utils.money()`. The tags are joined without a line break, which keeps the line numbers
        // of text placed after the header.
        out.header += fmt::format("{{% import \"{}\" as {} %}}", name, package.name);
        out.package_namespaces.emplace_back(package.name, name);
        // Moves `name` away, so the header and the package list have to take it first.
        out.templates.push_back(
            MacroTemplate{std::move(name), std::move(found->source), std::move(found->spans), true});
    }
    return out;
}

std::shared_ptr<const MacroSetup> read_macro_setup(const std::filesystem::path& project_dir,
                                                   const std::vector<std::string>& macro_files,
                                                   const std::vector<MacroPackage>& packages,
                                                   std::shared_ptr<FileTexts> texts) {
    if (!texts) texts = std::make_shared<FileTexts>();
    // Uses `*texts` before the pointer is moved into the set-up below. A failure isn't returned on
    // its own but stored in the set-up, so callers must check `namespaces` before using it.
    auto namespaces = build_macro_namespaces(project_dir, macro_files, packages, *texts);
    auto setup = std::make_shared<MacroSetup>(MacroSetup{std::move(namespaces),
                                                         {},
                                                         std::make_shared<CompiledTemplates>(),
                                                         std::move(texts),
                                                         std::make_shared<SharedNames>()});
    if (!setup->namespaces) return setup;
    for (const MacroTemplate& tmpl : setup->namespaces->templates) setup->spans[tmpl.name] = tmpl.spans;
    return setup;
}

}  // namespace kiv
