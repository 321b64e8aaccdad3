/*
 * Reads the Sets of parsed Sets files into one map keyed by name and records what is wrong along
 * the way. `read_sets_files` goes through the files in the order given, settles duplicates, and
 * hands the body of a new name to `read_body`, which checks profile, locale and vars one by one. A
 * bad field costs just that field: its error is recorded and the Set is still returned.
 */
#include "kiv-core/src/project/set_decl.h"

#include <fmt/format.h>

#include "kiv-core/src/config/sets.h"
#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/project/value_checks.h"

namespace kiv {
namespace {

SetDecl read_body(const YamlDocument& document, const std::string& name, OptionalLine line,
                  const SetDeclaration& body, Diagnostics& diagnostics) {
    // Filled by position, so this list must follow the member order of `SetDecl`; the optional
    // fields start empty and are set below once their value has passed.
    SetDecl decl{name, document.file, line, std::nullopt, nlohmann::ordered_json::object(), std::nullopt};
    if (body.profile) {
        if (*body.profile)
            decl.profile = **body.profile;
        else
            push_error(diagnostics, DiagnosticCode::invalid_field, document.file, line,
                       fmt::format("Set `{}`: `profile` must be a string", name));
    }
    if (body.locale) {
        // A locale of the wrong kind becomes an empty optional, which `check_locale_value` reports
        // itself; hence no error branch here.
        const std::optional<std::string> text =
            *body.locale ? std::optional<std::string>(**body.locale) : std::nullopt;
        decl.locale = check_locale_value(diagnostics, text, document.file, line,
                                         fmt::format("Set `{}`: `locale`", name));
    }
    if (body.vars) {
        if (*body.vars && (*body.vars)->is_object())
            decl.vars = **body.vars;
        else
            push_error(diagnostics, DiagnosticCode::invalid_field, document.file, line,
                       fmt::format("Set `{}`: `vars` must be a map", name));
    }
    return decl;
}

}  // namespace

std::map<std::string, SetDecl> read_sets_files(const std::vector<std::shared_ptr<const YamlDocument>>& files,
                                               Diagnostics& diagnostics) {
    std::map<std::string, SetDecl> sets;
    for (const auto& document : files) {
        auto entries = sets_file_from_node(document->node);
        if (!entries) continue;
        for (const SetDeclarationEntry& entry : *entries) {
            const OptionalLine line = known_line(entry.line);
            if (auto first = sets.find(entry.name); first != sets.end()) {
                push_error(diagnostics, DiagnosticCode::duplicate_set, document->file, line,
                           fmt::format("Set `{}` is also declared in {}", entry.name,
                                       first->second.file.generic_string()));
                continue;
            }
            // An entry skipped here is not stored, so it does not hold its name against a later
            // entry.
            if (!entry.value) continue;
            // An empty inner value counts as a body without fields, so the Set is declared by its
            // name alone.
            const SetDeclaration body = entry.value->value_or(SetDeclaration{});
            sets.emplace(entry.name, read_body(*document, entry.name, line, body, diagnostics));
        }
    }
    return sets;
}

}  // namespace kiv
