/*
 * Turns the `packages` sections of the dependency files into one list of declarations. Each file
 * is parsed into entries, each entry becomes either a source or a finding, and a source joins the
 * list unless an earlier declaration names the same package. The list is shared across both files,
 * so a declaration in dependencies.yml is the one kept when packages.yml repeats it.
 */
#include "kiv-core/src/packages/declarations.h"

#include <optional>

#include <fmt/format.h>

#include "kiv-core/src/config/dependencies_file.h"
#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/packages/shown_url.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// Null both when the key is absent and when it is there without a usable string. The pointer aims
// into the entry, so it must not outlive it.
const std::string* present(const Plain<std::string>& key) {
    return key && key->has_value() ? &**key : nullptr;
}

struct Finding {
    DiagnosticCode code;
    std::string message;
};

using EntryResult = std::variant<PackageSource, Finding>;

Finding invalid(std::string message) { return Finding{DiagnosticCode::invalid_packages, std::move(message)}; }

// Only strings count as given; the first row of the entry table that fits decides.
EntryResult entry_source(const Loose<PackageEntry>& item) {
    // An item that isn't an entry is treated as one with no keys, and so ends at the last message
    // below.
    static const PackageEntry nothing;
    const PackageEntry& entry = item ? *item : nothing;
    const std::string* git = present(entry.git);
    const std::string* revision = present(entry.revision);
    const std::string* local = present(entry.local);
    const std::string* package = present(entry.package);
    // Two sources in one entry match none of the three cases: `git: a` with `local: b` falls
    // through to the "exactly one" message, even when the revision is missing too.
    if (git && !local && !package) {
        if (!revision)
            return invalid(fmt::format("git package `{}` needs a `revision` (a tag, branch or commit)",
                                       shown_url(*git)));
        // Either would reach git's command line as an option.
        if (git->starts_with('-') || revision->starts_with('-'))
            return invalid(fmt::format("git package `{}`: an address or revision can't start with `-`",
                                       shown_url(*git)));
        return GitSource{*git, *revision};
    }
    // A `revision` beside `local` is ignored, not refused.
    if (local && !git && !package) return LocalSource{*local};
    if (package && !git && !local) {
        return invalid(fmt::format(
            "`package: {}`: registry packages aren't available yet; use `git:` or `local:`", *package));
    }
    return invalid("each package needs exactly one of `git:` (with `revision:`) or `local:`");
}

// Local folders are the same by path, git packages by address; a git package never matches a local one.
bool same_package(const PackageSource& a, const PackageSource& b) {
    // Must come first: std::get throws when the other variant holds a different kind.
    if (a.index() != b.index()) return false;
    if (const auto* local = std::get_if<LocalSource>(&a)) return local->path == std::get<LocalSource>(b).path;
    return std::get<GitSource>(a).url == std::get<GitSource>(b).url;
}

// The pointer aims into the vector, so it is good only until the next push_back.
const PackageDeclaration* earlier_declaration(const PackageSource& source,
                                              const std::vector<PackageDeclaration>& earlier) {
    for (const PackageDeclaration& other : earlier) {
        if (same_package(source, other.source)) return &other;
    }
    return nullptr;
}

// Call it only for two sources that same_package matched, since `b` is read as the same kind as
// `a`. Local folders have no revision and never differ.
bool revisions_differ(const PackageSource& a, const PackageSource& b) {
    const auto* git = std::get_if<GitSource>(&a);
    return git && git->revision != std::get<GitSource>(b).revision;
}

std::optional<DependenciesFile> dependency_file(const fs::path& path, const fs::path& name) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    // Findings of the parse land here and are dropped with it.
    Diagnostics scratch;
    auto document = read_yaml_file(path, name, scratch);
    if (!document) return std::nullopt;
    auto file = dependencies_file_from_node(document->node, document->node.line);
    if (!file) return std::nullopt;
    return std::move(*file);
}

void read_packages_section(const fs::path& name, const Given<std::vector<Loose<PackageEntry>>>& section,
                           std::vector<PackageDeclaration>& result, Diagnostics& diagnostics) {
    // No `packages` key at all is fine and adds nothing; a key whose value isn't a list is
    // reported below.
    if (!section) return;
    const std::uint64_t line = section->line;
    auto report = [&](const Finding& finding) {
        push_error(diagnostics, finding.code, name, line, finding.message);
    };
    if (!section->value) return report(invalid("`packages` must be a list"));
    for (const Loose<PackageEntry>& item : *section->value) {
        EntryResult entry = entry_source(item);
        if (const auto* finding = std::get_if<Finding>(&entry)) {
            report(*finding);
            continue;
        }
        auto& source = std::get<PackageSource>(entry);
        const PackageDeclaration* earlier = earlier_declaration(source, result);
        // With one address at `v1` in dependencies.yml and `v2` in packages.yml, `v1` stays and
        // the finding goes to packages.yml. The same revision twice meets neither branch and is
        // dropped without a finding.
        if (!earlier) {
            result.push_back(PackageDeclaration{name, std::move(source)});
        } else if (revisions_differ(source, earlier->source)) {
            report(Finding{DiagnosticCode::conflicting_packages,
                           fmt::format("this package is also declared in {} with a different revision",
                                       earlier->file.string())});
        }
    }
}

}  // namespace

std::vector<PackageDeclaration> read_dependencies_file(const fs::path& project_folder,
                                                       Diagnostics& diagnostics) {
    std::vector<PackageDeclaration> result;
    for (std::string_view file_name : dependency_file_names) {
        const fs::path name(file_name);
        // The full path is for reading; the bare name is what findings and declarations carry.
        auto file = dependency_file(project_folder / name, name);
        if (file) read_packages_section(name, file->packages, result, diagnostics);
    }
    return result;
}

}  // namespace kiv
