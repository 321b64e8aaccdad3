#include "kiv-core/src/load/template_references.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/load/binding.h"
#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/loader_services.h"
#include "kiv-core/src/load/template_text_check.h"
#include "kiv-core/src/load/var_references.h"
#include "kiv-core/src/preflight/references.h"
#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-core/src/variables/resolve_variables.h"

namespace kiv {
namespace {

// A macro's body as scanned once for every Binding that calls it.
struct Macro {
    OptionalFile file;
    std::uint64_t line_offset = 0;
    std::vector<VarReference> vars;
    std::vector<std::string> called;
};

// A `.sql` file as scanned once for every Binding that reaches it.
struct SqlFileScan {
    const std::string* text;
    OptionalFile file;
    std::vector<VarReference> vars;
    std::vector<std::string> called;
    std::vector<std::string> refs;
    bool checked = false;  // its own text, once per load
};

// Where a templated value of a report stands, found once for every Binding that shares it.
struct PlacedValue {
    OptionalFile file;
    std::uint64_t base_line = 0;
    std::vector<VarReference> vars;
};

using Names = std::set<std::string, std::less<>>;

// What one Binding's texts lead to: the names still to follow and those already followed. The
// names point into the scans, which outlive the walk.
struct BindingWalk {
    const nlohmann::ordered_json& vars;
    std::string label;
    std::vector<const std::string*> called;
    std::vector<const std::string*> refs;
    std::set<std::string_view> followed_refs;
    std::set<std::string_view> followed_macros;
};

void push_names(std::vector<const std::string*>& stack, const std::vector<std::string>& names) {
    for (const std::string& name : names) stack.push_back(&name);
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
    for (const auto& [name, value] : vars.items())
        texts.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    return texts;
}

class TemplateReferenceCheck {
  public:
    TemplateReferenceCheck(LoadContext& context, const TemplateScans& scans)
        : context_(context), scans_(scans), overrides_(given_texts(context.options.vars)) {
        for (const auto& [name, value] : overrides_) given_names_.insert(name);
    }

    void run() {
        // The reports usually come sorted already; moving 2,000 of them again costs more than looking.
        auto& reports = context_.project.reports;
        if (!std::ranges::is_sorted(reports, {}, &Report::name))
            std::ranges::stable_sort(reports, {}, &Report::name);
        read_macro_files();
        for (const Report& report : reports)
            for (const Set& set : report.sets) check_binding(report, set);
    }

  private:
    void read_macro_files() {
        for (const std::string& file : context_.walk.macro_files) {
            const std::string* text = context_.texts.read_project_text(file);
            if (!text) continue;
            const OptionalFile path = std::filesystem::path(file);
            if (checked_files_.insert(file).second)
                check_template_text(context_.diagnostics, path, *text, 0, std::nullopt);
            for (const MacroBlock& block : find_macro_blocks(*text)) {
                macros_.insert_or_assign(block.name,
                                         Macro{path, block.line_offset, find_var_references(block.body),
                                               find_called_functions(block.body)});
            }
        }
    }

    void check_binding(const Report& report, const Set& set) {
        for (const std::string& message : resolve_variables(report.var_schema, set.vars, overrides_, false))
            push_error(context_.diagnostics, DiagnosticCode::invalid_field, report.file, std::nullopt,
                       message);
        BindingWalk walk{set.vars, report_set_label(report.name, set.name), {}, {}, {}, {}};
        for (const Query& query : set.queries) check_sql_file(query.sql_file, walk);
        follow_refs(walk);
        follow_macros(walk);
        for (const std::string& value : templated_values(set)) {
            const PlacedValue& placed = placed_value(report, value);
            check_var_references(context_.diagnostics, placed.file, placed.vars, placed.base_line, walk.vars,
                                 given_names_, walk.label);
        }
    }

    void check_sql_file(const std::string& file, BindingWalk& walk) {
        SqlFileScan* scan = scanned_sql_file(file);
        if (!scan) return;
        check_var_references(context_.diagnostics, scan->file, scan->vars, 0, walk.vars, given_names_,
                             walk.label);
        if (!scan->checked) {
            scan->checked = true;
            check_template_text(context_.diagnostics, scan->file, *scan->text, scan->vars, 0, std::nullopt);
        }
        push_names(walk.called, scan->called);
        push_names(walk.refs, scan->refs);
    }

    // Scanned at the first call; none when the file can't be read.
    SqlFileScan* scanned_sql_file(const std::string& file) {
        if (const auto found = sql_scans_.find(file); found != sql_scans_.end()) return &found->second;
        const std::string* text = context_.texts.read_project_text(file);
        if (!text) return nullptr;
        // A macro file's own text was checked with the macro files.
        SqlFileScan scan{
            text, std::filesystem::path(file),  find_var_references(*text), find_called_functions(*text),
            {},   checked_files_.contains(file)};
        for (NameAtLine& target : scans_.find_ref_targets(*text)) scan.refs.push_back(std::move(target.name));
        return &sql_scans_.emplace(file, std::move(scan)).first->second;
    }

    void follow_refs(BindingWalk& walk) {
        const auto& sql_files = context_.project.sql_files;
        while (!walk.refs.empty()) {
            const std::string& name = *walk.refs.back();
            walk.refs.pop_back();
            const auto found = sql_files.find(name);
            if (found == sql_files.end() || found->second.empty()) continue;
            if (!walk.followed_refs.insert(name).second) continue;
            check_sql_file(found->second.front(), walk);
        }
    }

    void follow_macros(BindingWalk& walk) {
        while (!walk.called.empty()) {
            const std::string& name = *walk.called.back();
            walk.called.pop_back();
            const auto found = macros_.find(name);
            if (found == macros_.end() || !walk.followed_macros.insert(name).second) continue;
            const Macro& macro = found->second;
            check_var_references(context_.diagnostics, macro.file, macro.vars, macro.line_offset, walk.vars,
                                 given_names_, walk.label);
            push_names(walk.called, macro.called);
        }
    }

    // The Bindings of a report share its values: where a value stands and its own findings are
    // the same for each, so both are found once. A value inherited from kiv_project.yml
    // (`default_output`, a folder's `+output`) stands there, not in the report's file: it is
    // looked for in both, the report's file first.
    const PlacedValue& placed_value(const Report& report, const std::string& value) {
        std::string report_file = report.file.generic_string();
        auto key = std::make_pair(std::move(report_file), value);
        if (const auto found = placed_values_.find(key); found != placed_values_.end()) return found->second;
        PlacedValue placed{report.file, 0, find_var_references(value)};
        std::optional<std::uint64_t> fixed_line;
        for (const std::string& file : {key.first, context_.project.project_file.generic_string()}) {
            const std::string* text = context_.texts.read_project_text(file);
            const std::optional<std::uint64_t> line = text ? line_holding(*text, value) : std::nullopt;
            if (!line) continue;
            placed.file = std::filesystem::path(file);
            placed.base_line = *line - 1;
            fixed_line = line;
            break;
        }
        if (checked_values_.emplace(placed.file->generic_string(), value, fixed_line).second)
            check_template_text(context_.diagnostics, placed.file, value, placed.vars, 0, fixed_line);
        return placed_values_.emplace(std::move(key), std::move(placed)).first->second;
    }

    LoadContext& context_;
    const TemplateScans& scans_;
    std::vector<std::pair<std::string, std::string>> overrides_;
    Names given_names_;
    Names checked_files_;  // the macro files' own texts
    std::map<std::string, Macro, std::less<>> macros_;
    std::map<std::string, SqlFileScan, std::less<>> sql_scans_;
    // By the report's file and the value.
    std::map<std::pair<std::string, std::string>, PlacedValue> placed_values_;
    std::set<std::tuple<std::string, std::string, std::optional<std::uint64_t>>> checked_values_;
};

}  // namespace

void check_template_references(LoadContext& context, const TemplateScans& scans) {
    TemplateReferenceCheck(context, scans).run();
}

}  // namespace kiv
