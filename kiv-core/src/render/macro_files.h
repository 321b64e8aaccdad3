#pragma once
// The macro files of the project and of each installed package, joined into one namespace
// template per owner, and the one-line header of import tags that makes their macros callable
// from every rendered template.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv-core/src/render/renderer_options.h"
#include "kiv-core/src/render/template_error_text.h"

namespace kiv {

inline constexpr std::string_view project_macros_template = "__kiv_macros__";

struct MacroFile {
    std::filesystem::path path;  // where it is read from
    std::string shown;           // what messages show
};

struct DiscoveredMacros {
    std::string source;
    std::vector<std::string> names;  // in order of appearance, repetitions kept
    std::vector<MacroFileSpan> spans;
};

class FileTexts;

// Reads (through `texts`) and joins the files; the names are those after `{% macro` (a match
// anywhere counts).
std::expected<DiscoveredMacros, TemplateErrorText> discover_macros(const std::vector<MacroFile>& files,
                                                                   FileTexts& texts);

struct MacroTemplate {
    std::string name;
    std::string source;
    std::vector<MacroFileSpan> spans;
    bool added = false;
};

struct MacroNamespaces {
    std::string header;                    // one line, no line break; empty when there is nothing
    std::vector<MacroTemplate> templates;  // the project's first, then one per package
    std::vector<std::pair<std::string, std::string>> package_namespaces;  // package to template
    bool project_added = false;
};

std::string package_namespace_name(std::string_view package);

std::expected<MacroNamespaces, TemplateErrorText> build_macro_namespaces(
    const std::filesystem::path& project_dir, const std::vector<std::string>& macro_files,
    const std::vector<MacroPackage>& packages, FileTexts& texts);

class CompiledTemplates;
class SharedNames;

// The macro namespaces as read once, or why they could not be read, with the lines of each
// macro file inside them. Immutable, so that every Renderer built from the same files shares one
// and a load reads its macro files once rather than once per environment.
struct MacroSetup {
    std::expected<MacroNamespaces, TemplateErrorText> namespaces;
    MacroSpans spans;  // by namespace template; empty when the reading failed
    // The texts rendered behind this set-up's header, compiled once for all its Renderers, the
    // files their templates read, read once, and the base environments their Renderers are layered over.
    std::shared_ptr<CompiledTemplates> compiled;
    std::shared_ptr<FileTexts> texts;
    std::shared_ptr<SharedNames> names;
};

// `texts` are the project's file texts as a load read them, to be read again from memory; none:
// the set-up reads its files into texts of its own.
std::shared_ptr<const MacroSetup> read_macro_setup(const std::filesystem::path& project_dir,
                                                   const std::vector<std::string>& macro_files,
                                                   const std::vector<MacroPackage>& packages,
                                                   std::shared_ptr<FileTexts> texts = nullptr);

}  // namespace kiv
