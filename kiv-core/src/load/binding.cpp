/*
 * Builds the Set record of one Binding and checks its outputs against its queries while loading.
 * build_set_record first applies the tab names to the queries, then has BindingChecks read the
 * output declarations, and last moves the queries into the record. Problems go to the shared
 * diagnostics in the sinks and don't stop the work, so one load can report several of them and a
 * record is returned even then. BindingChecks reads all outputs before it checks how they refer to
 * each other, because an output may name one declared after it.
 */
#include "kiv-core/src/load/binding.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "kiv-core/src/load/loader_services.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/project/template_files.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

constexpr std::array<std::string_view, 4> message_options = {"text", "file", "title", "max_rows"};

// A missing name and one that isn't a string both give an empty text, which makes output_label_of
// fall back to the output's position.
std::string declared_name(const nlohmann::ordered_json& declaration) {
    if (declaration.is_object() && declaration.contains("name") && declaration["name"].is_string())
        return declaration["name"].get<std::string>();
    return "";
}

// A lone output needs no telling apart, so messages name just the Binding. With two or more, the
// label adds the name or, for an unnamed output, its position counted from 1: the second becomes
// `<binding>, output 2`.
std::string output_label_of(const std::string& binding, std::size_t count, const std::string& name,
                            std::size_t position) {
    if (count < 2) return binding;
    if (!name.empty()) return fmt::format("{}, output `{}`", binding, name);
    return fmt::format("{}, output {}", binding, position);
}

// A template's text together with the words that messages use for it, such as `text` in backquotes
// or `file` and the path.
struct NamedTemplate {
    std::string name;
    std::string text;
};

// The unsigned case comes first because is_number_integer is true for unsigned values too, and a
// very large one wouldn't fit the signed type. Fractions, and 3.0 as well, are refused since they
// are stored as floating point.
bool is_positive_whole(const nlohmann::ordered_json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() > 0;
    if (value.is_number_integer()) return value.get<std::int64_t>() > 0;
    return false;
}

// The checks for one Binding. It keeps references to the sinks, label, file and queries, so all of
// them must outlive it, and the query vector must not change while it works, since chosen queries
// are held as pointers to its elements.
class BindingChecks {
  public:
    BindingChecks(BindingSinks& sinks, const std::string& label, const std::filesystem::path& file,
                  const std::vector<Query>& queries)
        : sinks_(sinks), label_(label), file_(file), queries_(queries) {}

    // `outputs` and `used` run in parallel: used[i] holds the queries that feed outputs[i]. The
    // checks after the first loop rely on both being complete.
    std::vector<Output> read(const std::vector<nlohmann::ordered_json>& declarations) {
        std::vector<Output> outputs;
        std::vector<std::vector<const Query*>> used;
        for (std::size_t i = 0; i < declarations.size(); ++i) {
            const nlohmann::ordered_json& declaration = declarations[i];
            const std::string label =
                output_label_of(label_, declarations.size(), declared_name(declaration), i + 1);
            used.push_back(choose_queries(declaration, label));
            outputs.push_back(read_outputs(sinks_.outputs, declaration, label, file_, used.back()));
        }
        check_names(outputs);
        check_columns(outputs, used);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            // From here on the label takes the name from the Output that was read, no longer from
            // the raw declaration.
            const std::string label =
                output_label_of(label_, outputs.size(), outputs[i].name.value_or(""), i + 1);
            check_output(outputs, i, used[i], label);
        }
        check_unused_queries(outputs);
        return outputs;
    }

  private:
    Diagnostics& diagnostics() { return sinks_.outputs.diagnostics; }

    void error(DiagnosticCode code, std::string message) {
        push_error(diagnostics(), code, file_, std::nullopt, std::move(message));
    }

    std::vector<const Query*> all_queries() const {
        std::vector<const Query*> all;
        for (const Query& query : queries_) all.push_back(&query);
        return all;
    }

    // Gives the queries that feed one output. A missing or null `queries` means all of them, and a
    // malformed one is reported and then treated the same way, so the later checks can go on.
    std::vector<const Query*> choose_queries(const nlohmann::ordered_json& declaration,
                                             const std::string& label) {
        if (!declaration.is_object() || !declaration.contains("queries") || declaration["queries"].is_null())
            return all_queries();
        const nlohmann::ordered_json& list = declaration["queries"];
        if (!list.is_array() ||
            !std::all_of(list.begin(), list.end(), [](const auto& v) { return v.is_string(); })) {
            error(DiagnosticCode::invalid_field,
                  fmt::format("{}: `queries` must be a list of query names", label));
            return all_queries();
        }
        std::set<std::string> named;
        for (const auto& item : list) {
            const std::string name = item.get<std::string>();
            named.insert(name);
            const bool known =
                std::any_of(queries_.begin(), queries_.end(), [&](const Query& q) { return q.name == name; });
            if (!known) {
                error(DiagnosticCode::unknown_query,
                      fmt::format("{}: `queries` names `{}`, which isn't one of this Binding's queries",
                                  label, name));
            }
        }
        std::vector<const Query*> chosen;
        std::set<std::string> taken;
        // Walking the Binding's queries, not the declared list, puts the result in the Binding's
        // order and drops repeats. With queries a, b, c and the list [c, a, a, x], x is reported
        // above and the result is a, c. If two queries share a name, the first one is taken.
        for (const Query& query : queries_) {
            if (named.contains(query.name) && taken.insert(query.name).second) chosen.push_back(&query);
        }
        return chosen;
    }

    // Named and unnamed outputs are compared apart. A named output has to be unique by its name
    // alone; unnamed ones are told apart by their extension or, without one, their format, so an
    // unnamed csv and an unnamed xlsx can stand side by side but two unnamed csv outputs can't. An
    // output that appears three times is reported twice.
    void check_names(const std::vector<Output>& outputs) {
        std::set<std::string> names, unnamed_keys;
        for (const Output& output : outputs) {
            if (output.name) {
                if (!names.insert(*output.name).second) {
                    error(DiagnosticCode::duplicate_output,
                          fmt::format("{}: output `{}` is declared twice; output names must be unique",
                                      label_, *output.name));
                }
                continue;
            }
            if (!unnamed_keys.insert(output.extension.value_or(output.format)).second) {
                error(
                    DiagnosticCode::duplicate_output,
                    fmt::format("{}: two unnamed `{}` outputs would write the same file; give each output a "
                                "`name:`",
                                label_, output.format));
            }
        }
    }

    // Compares addresses, not names, which works because the pointers in `used` and the query
    // passed in both refer to elements of `queries_`.
    static bool output_uses(const std::vector<const Query*>& used, const Query& query) {
        return std::find(used.begin(), used.end(), &query) != used.end();
    }

    // A query with `columns` may feed other formats too, as long as one of its outputs is xlsx:
    // csv plus xlsx passes, csv alone is an error. A query that feeds no output isn't reported
    // here.
    void check_columns(const std::vector<Output>& outputs,
                       const std::vector<std::vector<const Query*>>& used) {
        for (const Query& query : queries_) {
            if (query.columns.empty()) continue;
            bool any = false, xlsx = false;
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                if (!output_uses(used[i], query)) continue;
                any = true;
                xlsx = xlsx || outputs[i].format == "xlsx";
            }
            if (any && !xlsx) {
                error(DiagnosticCode::invalid_field,
                      fmt::format("{}: `columns` on query `{}` only applies to the xlsx format", label_,
                                  query.name));
            }
        }
    }

    void option_error(const std::string& label, std::string_view message) {
        push_output_option_error(diagnostics(), file_, label, message);
    }

    // Checks the options of a message output and returns the templates that could be read, for
    // check_template to examine. A bad option is reported and skipped, so the others still get
    // checked. When both `text` and `file` are given, the conflict is reported and both are still
    // returned.
    std::vector<NamedTemplate> message_templates(const Output& output, const std::string& label) {
        std::vector<NamedTemplate> templates;
        const nlohmann::ordered_json& options = output.options;
        for (const auto& [key, value] : options.items()) {
            if (std::find(message_options.begin(), message_options.end(), key) == message_options.end()) {
                option_error(label,
                             fmt::format("`{}` isn't an option of the `message` format; its options are {}",
                                         key, fmt::join(message_options, ", ")));
            }
        }
        if (options.contains("text") && options.contains("file"))
            option_error(label, "use either `text:` or `file:`, not both");
        for (const char* key : {"text", "title"}) {
            if (!options.contains(key)) continue;
            if (options[key].is_string())
                templates.push_back({fmt::format("`{}`", key), options[key].get<std::string>()});
            else
                option_error(label, fmt::format("`{}` must be a string", key));
        }
        if (options.contains("file")) read_message_file(options["file"], label, templates);
        if (options.contains("max_rows") && !is_positive_whole(options["max_rows"]))
            option_error(label, "`max_rows` must be a positive whole number");
        return templates;
    }

    // Adds the file's text to `templates` only if it was found, read and is valid UTF-8; otherwise
    // it reports one error and leaves the list as it was.
    void read_message_file(const nlohmann::ordered_json& value, const std::string& label,
                           std::vector<NamedTemplate>& templates) {
        if (!value.is_string()) {
            option_error(label, "`file` must be a path (a string)");
            return;
        }
        const std::string name = value.get<std::string>();
        // The lookup has three outcomes: a failure with its own text, success without a file, and
        // success with a path. The outer result has to be tested before the inner one is read.
        auto found = find_template_file(sinks_.project_folder, name);
        if (!found) {
            option_error(label, fmt::format("can't read message file `{}`: {}", name, found.error()));
            return;
        }
        if (!*found) {
            option_error(
                label,
                fmt::format("message file `{}` doesn't exist (looked in the project root and templates/)",
                            name));
            return;
        }
        // Binary mode keeps the bytes as they are in the file, with no line-end translation before
        // the UTF-8 check.
        std::ifstream in(**found, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        std::string text = std::move(content).str();
        // A failed open sets only the fail bit, so the stream is neither good nor at its end and
        // is reported here. An empty file opens normally and gives an empty template.
        if (!in.good() && !in.eof()) {
            option_error(label, fmt::format("can't read message file `{}`: the file can't be read", name));
            return;
        }
        if (!text::is_valid_utf8(text)) {
            option_error(label, fmt::format("can't read message file `{}`: it isn't UTF-8 text", name));
            return;
        }
        templates.push_back({fmt::format("`file` {}", name), std::move(text)});
    }

    // Lists only queries that make a tab, the same condition check_template uses to accept
    // `results.<name>`, so the message shows just the names that would have been accepted.
    std::string results_names(const std::vector<const Query*>& used) const {
        std::vector<std::string> names;
        for (const Query* query : used) {
            if (query->tab) names.push_back(query->name);
        }
        return names.empty() ? "none" : fmt::format("{}", fmt::join(names, ", "));
    }

    // An unnamed output never matches, because an empty optional isn't equal to a string.
    bool has_named_output(const std::vector<Output>& outputs, const std::string& name) const {
        return std::any_of(outputs.begin(), outputs.end(), [&](const Output& o) { return o.name == name; });
    }

    // Checks one template in stages: its syntax, then the queries it reads through `results`, then
    // the outputs it reads through `outputs`. A template that doesn't compile gets only that
    // error, since the later stages look for references in the same text.
    void check_template(const std::vector<Output>& outputs, std::size_t index,
                        const std::vector<const Query*>& used, const std::string& label,
                        const NamedTemplate& entry) {
        const Output& output = outputs[index];
        auto problem = [&](std::string message) { option_error(label, message); };
        if (auto error = sinks_.scans.check_template_syntax("output", entry.text)) {
            const std::string at = error->line ? fmt::format(" (line {})", *error->line) : "";
            problem(fmt::format("{} doesn't compile{}: {}", entry.name, at, error->message));
            return;
        }
        for (const NameAtLine& attribute : sinks_.scans.find_attribute_refs(entry.text, "results")) {
            // The query has to feed this very output and make a tab. One that belongs to the
            // Binding but is left out of this output's `queries`, or has `tab: false`, is reported
            // as well.
            const bool known = std::any_of(used.begin(), used.end(), [&](const Query* q) {
                return q->tab && q->name == attribute.name;
            });
            if (!known) {
                problem(fmt::format("{} reads `results.{}`, but `{}` isn't one of this output's queries ({})",
                                    entry.name, attribute.name, attribute.name, results_names(used)));
            }
        }
        const auto outputs_read = sinks_.scans.find_attribute_refs(entry.text, "outputs");
        // One error covers all `outputs` references in a file output's `when`. Returning here
        // avoids adding a second error for each name, which would be beside the point when none of
        // them may be used.
        if (output.format != "message" && !outputs_read.empty()) {
            problem(
                fmt::format("{} reads `outputs.*`, but a file output's `when` is decided before anything is "
                            "delivered; use `outputs.*` in a message output",
                            entry.name));
            return;
        }
        // From here the output is a message, or the template reads no outputs. A name may refer to
        // an output declared earlier or later, but not to the output itself; that case is tested
        // first, because its own name would also be found among the outputs.
        for (const NameAtLine& attribute : outputs_read) {
            if (output.name == attribute.name)
                problem(fmt::format("{} reads `outputs.{}`, which is this output itself", entry.name,
                                    attribute.name));
            else if (!has_named_output(outputs, attribute.name))
                problem(fmt::format("{} reads `outputs.{}`, but no output of this report is named `{}`",
                                    entry.name, attribute.name, attribute.name));
        }
    }

    // Each attached name gets at most one error, from the first test that fails. The search result
    // is compared with end() before it is dereferenced, and the output itself is tested before the
    // message format, as it is a message too and would otherwise get the less exact text. Only a
    // file output reaches `continue` and passes.
    void check_attach(const std::vector<Output>& outputs, const Output& output, const std::string& label) {
        for (const Destination& destination : output.destinations) {
            for (const std::string& name : destination.attach) {
                std::string message;
                auto named = std::find_if(outputs.begin(), outputs.end(),
                                          [&](const Output& o) { return o.name == name; });
                if (output.format != "message")
                    message = "`attach` only applies to a message output";
                else if (named == outputs.end())
                    message = fmt::format("no output of this report is named `{}`", name);
                else if (&*named == &output)
                    message = fmt::format("`{}` is this output itself", name);
                else if (named->format == "message")
                    message = fmt::format(
                        "`{0}` is a message; attach file outputs (its `.md` is linked with "
                        "`outputs.{0}.location`)",
                        name);
                else
                    continue;
                error(DiagnosticCode::invalid_destination_option,
                      fmt::format("{}: destination `{}`: `attach: {}`: {}", label, destination.profile, name,
                                  message));
            }
        }
    }

    void check_output(const std::vector<Output>& outputs, std::size_t index,
                      const std::vector<const Query*>& used, const std::string& label) {
        const Output& output = outputs[index];
        std::vector<NamedTemplate> templates;
        // `when` holds a bare expression, so it is wrapped in an empty if block to go through the
        // same template checks. The doubled braces are format escapes: `a > 1` becomes `{% if a >
        // 1 %}{% endif %}`.
        if (output.when)
            templates.push_back({"`when`", fmt::format("{{% if {} %}}{{% endif %}}", *output.when)});
        // Other formats have no message text, so for them `when` is the only template checked
        // here.
        if (output.format == "message") {
            for (NamedTemplate& entry : message_templates(output, label))
                templates.push_back(std::move(entry));
        }
        for (const NamedTemplate& entry : templates) check_template(outputs, index, used, label, entry);
        check_attach(outputs, output, label);
    }

    // Warns about queries that make a tab but reach no output. An output without a `queries` list
    // takes them all, so a single one of those silences the warning; a Binding with no outputs
    // gets it for each of its tab queries. Queries with `tab: false` are skipped, as they may
    // exist only to prepare later ones.
    void check_unused_queries(const std::vector<Output>& outputs) {
        for (const Query& query : queries_) {
            if (!query.tab) continue;
            const bool fed = std::any_of(outputs.begin(), outputs.end(), [&](const Output& o) {
                return !o.queries ||
                       std::find(o.queries->begin(), o.queries->end(), query.name) != o.queries->end();
            });
            if (fed) continue;
            push_warning(
                diagnostics(), DiagnosticCode::unused_query, file_, std::nullopt,
                fmt::format("{}: query `{}` feeds no output; add it to an output's `queries:`, or give it "
                            "`tab: false` if it only prepares later queries",
                            label_, query.name));
        }
    }

    BindingSinks& sinks_;
    const std::string& label_;
    const std::filesystem::path& file_;
    const std::vector<Query>& queries_;
};

// Sets the tab name on the queries in place. An unknown query name is reported before the value is
// looked at, and a value that isn't a string is reported with the text for lists, leaving that
// query's tab name unchanged.
void apply_tab_names(BindingSinks& sinks, const std::string& label, const nlohmann::ordered_json& tab_names,
                     std::vector<Query>& queries, const std::filesystem::path& file) {
    for (const auto& [name, value] : tab_names.items()) {
        auto query =
            std::find_if(queries.begin(), queries.end(), [&](const Query& q) { return q.name == name; });
        if (query == queries.end()) {
            push_error(sinks.outputs.diagnostics, DiagnosticCode::unknown_query, file, std::nullopt,
                       fmt::format("{}: `tab_names` names `{}`, which isn't one of this Binding's queries",
                                   label, name));
        } else if (value.is_string()) {
            query->tab_name = value.get<std::string>();
        } else {
            push_error(sinks.outputs.diagnostics, DiagnosticCode::invalid_field, file, std::nullopt,
                       fmt::format("{}: {}", label, tab_name_list_text(name)));
        }
    }
}

}  // namespace

std::string tab_name_list_text(std::string_view query) {
    return fmt::format(
        "`tab_name` of `{}` is a list, but one .sql file makes one tab; put each tab's query in its own .sql "
        "file "
        "and list each in `queries:`",
        query);
}

// `queries` is taken by value because it is changed here and then handed over to the record.
// `tab_names` may be null, which leaves the tab names as they came.
Set build_set_record(BindingSinks& sinks, const std::string& report,
                     const std::optional<std::string>& set_name, const BindingDefaults& defaults,
                     const nlohmann::ordered_json* tab_names, std::vector<Query> queries,
                     const std::filesystem::path& file) {
    const std::string label = report_set_label(report, set_name);
    if (tab_names) apply_tab_names(sinks, label, *tab_names, queries, file);
    Set set;
    // The outputs must be read after the tab names are applied, so that reading sees the final
    // queries, and before `queries` is moved into the record below, which would leave an empty
    // list to check against.
    set.outputs = read_binding_queries(sinks, defaults.output_layers, label, file, queries);
    // Only a Binding with a default profile has a reference to note; one without it adds nothing
    // to the profile references.
    if (defaults.profile)
        note_connection_profile(sinks.outputs.profile_refs, *defaults.profile, std::nullopt, std::nullopt);
    set.profile_origin = defaults.profile_origin;
    set.vars = defaults.vars;
    set.queries = std::move(queries);
    set.name = set_name;
    set.profile = defaults.profile;
    set.locale = defaults.locale;
    return set;
}

std::vector<Output> read_binding_queries(BindingSinks& sinks,
                                         const std::vector<nlohmann::ordered_json>& declarations,
                                         const std::string& label, const std::filesystem::path& file,
                                         const std::vector<Query>& queries) {
    // The checker lives only for this call, so the references it keeps to the arguments stay valid
    // throughout.
    return BindingChecks(sinks, label, file, queries).read(declarations);
}

}  // namespace kiv
