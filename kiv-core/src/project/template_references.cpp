/*
 * Checks the template texts a project's reports lead to: SQL files, macros, and templated values
 * of outputs. Macros are read first; then for each Set of each report a `BindingWalk` starts at
 * its queries, follows refs to further files and calls to macros, and ends with the output values.
 * Scans are cached and shared by the Sets, while variable references are checked per Set because
 * each has its own vars. Findings go to the context's diagnostics.
 */
#include "kiv-core/src/project/template_references.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/preflight/references.h"
#include "kiv-core/src/project/load_context.h"
#include "kiv-core/src/project/loader_services.h"
#include "kiv-core/src/project/template_text_check.h"
#include "kiv-core/src/project/var_references.h"
#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-core/src/variables/resolve_variables.h"

namespace kiv {
namespace {

// A macro's body as scanned once for every Binding that calls it.
struct Macro {
    std::string file;
    // Passed along with `vars` so that places found in the body can be told as lines of the whole
    // file.
    std::uint64_t line_offset = 0;
    std::vector<VarReference> vars;
    std::vector<std::string> called;
};

// A `.sql` file as scanned once for every Binding that reaches it.
struct SqlFileScan {
    // Borrowed from the context's text store, not owned; that text must outlive the scan.
    const std::string* text;
    std::vector<VarReference> vars;
    std::vector<std::string> called;
    std::vector<std::string> refs;
};

using Names = std::set<std::string, std::less<>>;

// What one Binding's texts lead to: the names still to follow and those already followed.
struct BindingWalk {
    // Refers to the Set's own vars, so the walk must not outlive the Set.
    const nlohmann::ordered_json& vars;
    std::string label;
    std::vector<std::string> called;
    std::vector<std::string> refs;
    // These two sets end the walk when files refer to each other or macros call each other in a
    // circle.
    Names followed_refs;
    Names followed_macros;
};

std::string binding_label(const Report& report, const Set& set) {
    if (!set.name) return fmt::format("report `{}`", report.name);
    return fmt::format("report `{}`, Set `{}`", report.name, *set.name);
}

// The first line (from 1) holding the whole value; a carriage return ending a line is no part of it.
std::optional<std::uint64_t> line_holding(std::string_view text, std::string_view value) {
    std::uint64_t number = 1;
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find(value) != std::string_view::npos) return number;
        if (end == std::string_view::npos) return std::nullopt;
        text.remove_prefix(end + 1);
        ++number;
    }
}

// The texts of a Binding that are rendered from its outputs, in the order they are checked.
std::vector<std::string> templated_values(const Set& set) {
    std::vector<std::string> values;
    const auto add = [&](const std::string& value) {
        if (is_template_text(value)) values.push_back(value);
    };
    for (const Output& output : set.outputs) {
        for (const Destination& destination : output.destinations) {
            if (destination.path) add(*destination.path);
            for (const std::string& leaf : collect_string_leaves(destination.options)) add(leaf);
        }
    }
    // A second pass over the outputs, so that the destination values of all outputs come before
    // the first template binding.
    for (const Output& output : set.outputs) {
        if (!output.template_) continue;
        for (const TemplateBinding& binding : output.template_->bindings)
            if (binding.value) add(*binding.value);
    }
    return values;
}

std::vector<std::pair<std::string, std::string>> given_texts(const nlohmann::ordered_json& vars) {
    std::vector<std::pair<std::string, std::string>> texts;
    if (!vars.is_object()) return texts;
    // A string is taken as it is, without JSON quotes; other kinds are written as JSON, so the
    // number 5 becomes "5" and true becomes "true".
    for (const auto& [name, value] : vars.items())
        texts.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    return texts;
}

class TemplateReferenceCheck {
  public:
    // Keeps references to the context and the scans, so both must outlive this object. The names
    // of the given variables are collected once, as they are the same for all Sets.
    TemplateReferenceCheck(LoadContext& context, const TemplateScans& scans)
        : context_(context), scans_(scans), overrides_(given_texts(context.options.vars)) {
        for (const auto& [name, value] : overrides_) given_names_.insert(name);
    }

    void run() {
        // Reorders the reports in the project itself, so code that runs later sees them by name as
        // well. The sort is stable: reports of equal name keep their order, and so do their
        // findings.
        std::ranges::stable_sort(context_.project.reports, {}, &Report::name);
        // Must come before the Sets are checked: `follow_macros` ignores a name that is not yet in
        // `macros_`.
        read_macro_files();
        for (const Report& report : context_.project.reports)
            for (const Set& set : report.sets) check_binding(report, set);
    }

  private:
    void read_macro_files() {
        for (const std::string& file : context_.walk.macro_files) {
            const std::string* text = context_.texts.read_project_text(file);
            if (!text) continue;
            check_once(file, *text);
            for (const MacroBlock& block : find_macro_blocks(*text)) {
                // When a macro name occurs again, the later block replaces the earlier one.
                macros_.insert_or_assign(block.name,
                                         Macro{file, block.line_offset, find_var_references(block.body),
                                               find_called_functions(block.body)});
            }
        }
    }

    void check_once(const std::string& file, const std::string& text) {
        // `second` is false when the file is already in the set, so a file reached by several Sets
        // has its text checked once.
        if (!checked_files_.insert(file).second) return;
        check_template_text(context_.diagnostics, std::filesystem::path(file), text, 0, std::nullopt);
    }

    void check_binding(const Report& report, const Set& set) {
        // These messages concern the Set's variables as a whole, so they are recorded at the
        // report's file without a line.
        for (const std::string& message : resolve_variables(report.var_schema, set.vars, overrides_, false))
            push_error(context_.diagnostics, DiagnosticCode::invalid_field, report.file, std::nullopt,
                       message);
        BindingWalk walk{set.vars, binding_label(report, set), {}, {}, {}, {}};
        // The order of these steps matters. Queries fill both work lists, refs bring in more files
        // that may call more macros, and only then is the list of calls complete enough for
        // `follow_macros`, which adds calls but no refs.
        for (const Query& query : set.queries) check_sql_file(query.sql_file, walk);
        follow_refs(walk);
        follow_macros(walk);
        for (const std::string& value : templated_values(set)) check_templated_value(report, value, walk);
    }

    void check_sql_file(const std::string& file, BindingWalk& walk) {
        const SqlFileScan* scan = scanned_sql_file(file);
        if (!scan) return;
        // Runs for each Set that reaches the file, since the same reference may be met by one
        // Set's vars and not by another's; the text check below does not depend on the Set.
        check_var_references(context_.diagnostics, std::filesystem::path(file), scan->vars, 0, walk.vars,
                             given_names_, walk.label);
        check_once(file, *scan->text);
        walk.called.insert(walk.called.end(), scan->called.begin(), scan->called.end());
        walk.refs.insert(walk.refs.end(), scan->refs.begin(), scan->refs.end());
    }

    // Scanned at the first call; none when the file can't be read.
    const SqlFileScan* scanned_sql_file(const std::string& file) {
        // The returned pointer stays good while more files are scanned, because inserting into a
        // `std::map` does not move its elements. A container that relocates them would break
        // callers.
        if (const auto found = sql_scans_.find(file); found != sql_scans_.end()) return &found->second;
        const std::string* text = context_.texts.read_project_text(file);
        // An unreadable file is not cached, so the next Set that reaches it asks for the text
        // again.
        if (!text) return nullptr;
        SqlFileScan scan{text, find_var_references(*text), find_called_functions(*text), {}};
        for (NameAtLine& target : scans_.find_ref_targets(*text)) scan.refs.push_back(std::move(target.name));
        return &sql_scans_.emplace(file, std::move(scan)).first->second;
    }

    void follow_refs(BindingWalk& walk) {
        const auto& sql_files = context_.project.sql_files;
        while (!walk.refs.empty()) {
            // Taken out before the pop, and held as a separate string because `check_sql_file`
            // appends to this same list.
            const std::string name = std::move(walk.refs.back());
            walk.refs.pop_back();
            const auto found = sql_files.find(name);
            // A name without a file is dropped silently here.
            if (found == sql_files.end() || found->second.empty()) continue;
            if (!walk.followed_refs.insert(name).second) continue;
            // Where a name has several files the first is followed, the same choice
            // `build_sql_file_index` makes.
            check_sql_file(found->second.front(), walk);
        }
    }

    // Works through the calls as a stack. If `a` calls `b` and `b` calls `a`, the list goes from
    // `a` to `b` to `a`, and the second `a` is dropped because it is already in `followed_macros`.
    void follow_macros(BindingWalk& walk) {
        while (!walk.called.empty()) {
            const std::string name = std::move(walk.called.back());
            walk.called.pop_back();
            const auto found = macros_.find(name);
            // The scan collects called functions of any kind, so names that are no macro of the
            // project are expected here and skipped.
            if (found == macros_.end() || !walk.followed_macros.insert(name).second) continue;
            const Macro& macro = found->second;
            check_var_references(context_.diagnostics, std::filesystem::path(macro.file), macro.vars,
                                 macro.line_offset, walk.vars, given_names_, walk.label);
            walk.called.insert(walk.called.end(), macro.called.begin(), macro.called.end());
        }
    }

    // A value inherited from kiv_project.yml (`default_output`, a folder's `+output`) stands
    // there, not in the report's file: it is looked for in both, the report's file first.
    void check_templated_value(const Report& report, const std::string& value, const BindingWalk& walk) {
        const std::string report_file = report.file.generic_string();
        for (const std::string& file : {report_file, context_.project.project_file.generic_string()}) {
            const std::string* text = context_.texts.read_project_text(file);
            const std::optional<std::uint64_t> line = text ? line_holding(*text, value) : std::nullopt;
            if (!line) continue;
            check_value_once(file, value, line);
            check_var_references(context_.diagnostics, std::filesystem::path(file), value_references(value),
                                 *line - 1, walk.vars, given_names_, walk.label);
            return;
        }
        // Reached when neither file has the value on a single line, for example because it spans
        // several; it is then reported at the report's file without a line.
        check_value_once(report.file.generic_string(), value, std::nullopt);
        check_var_references(context_.diagnostics, report.file, value_references(value), 0, walk.vars,
                             given_names_, walk.label);
    }

    // The Bindings of a report share its values: the findings of a value at a place are the same
    // for each, so it is checked there once.
    void check_value_once(const std::string& file, const std::string& value,
                          std::optional<std::uint64_t> line) {
        // The line is part of the key, so the same text is checked again when it is found at
        // another place.
        if (!checked_values_.emplace(file, value, line).second) return;
        check_template_text(context_.diagnostics, std::filesystem::path(file), value, 0, line);
    }

    // The reference stays valid as further values are added, since map elements don't move.
    const std::vector<VarReference>& value_references(const std::string& value) {
        auto found = value_references_.find(value);
        if (found == value_references_.end())
            found = value_references_.emplace(value, find_var_references(value)).first;
        return found->second;
    }

    LoadContext& context_;
    const TemplateScans& scans_;
    std::vector<std::pair<std::string, std::string>> overrides_;
    Names given_names_;
    Names checked_files_;
    std::map<std::string, Macro, std::less<>> macros_;
    std::map<std::string, SqlFileScan, std::less<>> sql_scans_;
    std::set<std::tuple<std::string, std::string, std::optional<std::uint64_t>>> checked_values_;
    std::map<std::string, std::vector<VarReference>, std::less<>> value_references_;
};

}  // namespace

void check_template_references(LoadContext& context, const TemplateScans& scans) {
    TemplateReferenceCheck(context, scans).run();
}

}  // namespace kiv
