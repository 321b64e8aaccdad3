/*
 * Builds a `Report` by layering values from the widest scope to the narrowest: project, folders,
 * the report's own keys, the Set's declaration in sets.yml, then the report's own `sets:` entry.
 * `compile` finds the folders first, because tags, meta, profile, timezone, locale, vars and
 * outputs all draw on them, and then gathers one `BindingDefaults` that each Binding starts from.
 * Every Set works on copies of those defaults and of the queries, so what one Set changes doesn't
 * reach the next. A bad value is pushed as a diagnostic and compilation goes on with what remains.
 */
#include "kiv-core/src/load/compile_report.h"

#include <set>

#include <fmt/format.h>

#include "kiv-core/src/load/field_helpers.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/load/var_schema_checks.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/value_checks.h"

namespace kiv {
namespace {

// Formatted through `fmt::runtime`, so the compiler doesn't check it: both callers must pass
// exactly one argument, the text naming where the `schedule` key stands.
constexpr std::string_view schedule_moved_text =
    "{} is no longer supported; declare schedules in schedules.yml as named entries (`name`, "
    "`report:`/`select:`, `cron`/`every`/`rrule`, optional `vars`)";

constexpr std::array<std::string_view, 9> set_entry_keys = {
    "name", "profile", "vars", "exclude", "queries", "tab_names", "output", "locale", "schedule"};

// Merges one level deep: a name that exists already gets the whole new value. Merging `{"a": {"y":
// 2}}` into `{"a": {"x": 1}}` leaves `{"a": {"y": 2}}`, with `x` gone.
void merge_vars(nlohmann::ordered_json& vars, const nlohmann::ordered_json& incoming) {
    for (const auto& [name, value] : incoming.items()) vars[name] = value;
}

// Gives null both for an absent key and for one whose value couldn't be read, so code that must
// report the second case tests the `Given` itself. The pointer leads into the declaration and
// lives no longer than it.
template <typename T>
const T* valid(const Given<T>& value) {
    return value && value->value ? &*value->value : nullptr;
}

// Serves a single report: it keeps references to its three arguments, which must outlive it, and
// the `read_*` helpers that look at folders give full results only once `compile` has filled
// `folders_`.
class ReportCompiler {
  public:
    ReportCompiler(const ReportDecl& decl, const ReportInputs& inputs, BindingSinks& sinks)
        : decl_(decl), inputs_(inputs), sinks_(sinks) {}

    Report compile(std::vector<Query> queries) {
        Report report;
        report.name = decl_.name;
        report.var_schema = check_var_schema(decl_, sinks_.scans, diagnostics());
        folders_ = find_folder_configs(inputs_.folder_configs, decl_.folder);
        report.description =
            string_field(diagnostics(), decl_.key_file("description"), decl_.description, "description");
        read_meta(report);
        read_tags(report);
        // The error doesn't stop either key from being used: the profile still becomes the default
        // that the report's Sets start from.
        if (decl_.declares("profile") && decl_.declares("sets")) {
            error_at("sets", DiagnosticCode::profile_and_sets,
                     fmt::format("report `{}` declares both `profile:` and `sets:`; use one or the other",
                                 decl_.name));
        }
        BindingDefaults defaults;
        read_profile(defaults);
        report.timezone = read_timezone();
        defaults.locale = read_locale();
        defaults.vars = read_vars();
        // Runs before any Set is compiled, so a value from sets.yml or from a `sets:` entry is
        // merged over a declared default.
        add_declared_defaults(defaults.vars, report.var_schema);
        defaults.output_layers = read_outputs();
        if (decl_.schedule) {
            error_at("schedule", DiagnosticCode::schedule_moved,
                     fmt::format(fmt::runtime(schedule_moved_text),
                                 fmt::format("report `{}`: `schedule`", decl_.name)));
        }
        // Set before the Sets are compiled because `compile_sets` checks it against them at its
        // end. An unreadable value leaves it empty.
        if (const std::string* default_set = valid(decl_.default_set)) report.default_set = *default_set;
        report.declares_sets = decl_.declares("sets");
        // Built whether or not the report has Sets, from the same defaults they start from and
        // before any of them is applied.
        report.base_binding = compile_base_binding(defaults, queries);
        // The presence of the key decides, not its value: a `sets:` that isn't a list gives an
        // error and a report with no Sets, rather than one nameless Binding.
        if (report.declares_sets)
            compile_sets(report, defaults, queries);
        else
            compile_single_binding(report, defaults, queries);
        report.managed = true;
        report.file = decl_.file;
        report.folder = decl_.folder;
        // Moved only now, since the Bindings above were compiled from this list.
        report.queries = std::move(queries);
        return report;
    }

  private:
    Diagnostics& diagnostics() { return sinks_.outputs.diagnostics; }

    // Looks up file and line by key, because the keys of a merged report needn't all come from one
    // file.
    void error_at(const std::string& key, DiagnosticCode code, std::string message) {
        push_error(diagnostics(), code, decl_.key_file(key), decl_.key_line(key), std::move(message));
    }

    // `report.meta` must be filled before the layers, since the report's own layer holds a copy of
    // it. That layer is added last, after those of the project and the folders.
    void read_meta(Report& report) {
        report.meta = map_field(decl_.meta, diagnostics(), decl_.key_file("meta"), "meta");
        report.meta_layers = meta_layers(inputs_.project, folders_);
        if (decl_.declares("meta"))
            report.meta_layers.push_back({decl_.key_file("meta").generic_string(), "meta", report.meta});
    }

    // Joins the folders' tags and the report's own, keeping the first place of a repeated tag.
    // Folders with `[a, b]` and `[b, c]` and a report with `[a, d]` give `[a, b, c, d]`.
    void read_tags(Report& report) {
        std::vector<std::string> tags;
        for (const FolderConfig* folder : folders_)
            tags.insert(tags.end(), folder->tags.begin(), folder->tags.end());
        if (decl_.tags) {
            if (decl_.tags->value)
                tags.insert(tags.end(), decl_.tags->value->begin(), decl_.tags->value->end());
            else
                error_at("tags", DiagnosticCode::invalid_field,
                         fmt::format("report `{}`: `tags` must be a list of strings", decl_.name));
        }
        std::set<std::string> seen;
        for (std::string& tag : tags) {
            // `insert` copies the tag into `seen` before the move empties it, so later repeats are
            // still recognized.
            if (seen.insert(tag).second) report.tags.push_back(std::move(tag));
        }
    }

    // The report's own profile wins, then the last folder that has one, then the project's
    // default. A profile that isn't a string is reported and then treated as absent, so the report
    // still gets an inherited one. Only the report's own profile is noted as a reference here.
    void read_profile(BindingDefaults& defaults) {
        if (decl_.profile) {
            if (decl_.profile->value) {
                defaults.profile = *decl_.profile->value;
                defaults.profile_origin =
                    ProfileOrigin{decl_.key_line("profile"), decl_.key_file("profile"), "`profile`"};
                note_connection_profile(sinks_.outputs.profile_refs, *defaults.profile,
                                        decl_.key_file("profile"), decl_.key_line("profile"));
                return;
            }
            error_at("profile", DiagnosticCode::invalid_field,
                     fmt::format("report `{}`: `profile` must be a string", decl_.name));
        }
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            if ((*folder)->profile) {
                defaults.profile = (*folder)->profile;
                break;
            }
        }
        if (!defaults.profile) defaults.profile = inputs_.project.default_profile;
        // The origin is set only along with a profile, so the two are either both present or both
        // empty.
        if (defaults.profile) defaults.profile_origin = default_profile_origin(folders_, inputs_.project);
    }

    // Searches the folders from last to first, so a later folder beats an earlier one and the
    // project's value is used only when no folder has the field. The member pointer lets timezone
    // and locale share the search.
    std::optional<std::string> inherited(std::optional<std::string> FolderConfig::*field,
                                         const std::optional<std::string>& project_value) const {
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            if ((*folder)->*field) return (*folder)->*field;
        }
        return project_value;
    }

    // A value that isn't a string is passed on as an empty optional, which leaves the reporting to
    // the check. When the check gives no zone back, the inherited one is used, so a bad value
    // doesn't cost the report its timezone.
    std::optional<std::string> read_timezone() {
        if (decl_.timezone) {
            const auto text =
                decl_.timezone->value ? std::optional<std::string>(*decl_.timezone->value) : std::nullopt;
            auto zone = check_timezone_value(diagnostics(), text, decl_.key_file("timezone"),
                                             decl_.key_line("timezone"),
                                             fmt::format("report `{}`: `timezone`", decl_.name));
            if (zone) return zone;
        }
        return inherited(&FolderConfig::timezone, inputs_.project.timezone);
    }

    // Falls back as `read_timezone` does. The result is only a default: a Set's declaration or its
    // entry may replace it.
    std::optional<std::string> read_locale() {
        if (decl_.locale) {
            const auto text =
                decl_.locale->value ? std::optional<std::string>(*decl_.locale->value) : std::nullopt;
            auto locale =
                check_locale_value(diagnostics(), text, decl_.key_file("locale"), decl_.key_line("locale"),
                                   fmt::format("report `{}`: `locale`", decl_.name));
            if (locale) return locale;
        }
        return inherited(&FolderConfig::locale, inputs_.project.locale);
    }

    // Later layers replace earlier ones name by name. Project `{region: eu, days: 7}`, folder
    // `{days: 30}` and report `{region: us}` give `{region: us, days: 30}`.
    nlohmann::ordered_json read_vars() {
        // Starts from an empty object when the project's vars aren't a map, because `merge_vars`
        // indexes by name and that would throw on a list or a string.
        nlohmann::ordered_json vars =
            inputs_.project.vars.is_object() ? inputs_.project.vars : nlohmann::ordered_json::object();
        for (const FolderConfig* folder : folders_) {
            if (folder->vars && folder->vars->is_object()) merge_vars(vars, *folder->vars);
        }
        if (decl_.vars) {
            if (decl_.vars->value && decl_.vars->value->is_object())
                merge_vars(vars, *decl_.vars->value);
            else
                error_at("vars", DiagnosticCode::invalid_field,
                         fmt::format("report `{}`: `vars` must be a map", decl_.name));
        }
        return vars;
    }

    // The list begins with a single layer that already combines the project's default and the
    // folders. Messages about folder configs are pushed on the report's file without a line, as
    // they concern no key of the report itself.
    std::vector<OutputMap> read_outputs() {
        std::vector<std::string> messages;
        std::vector<OutputMap> layers{inherited_output(inputs_.default_output, folders_, messages)};
        for (const std::string& message : messages) {
            push_error(diagnostics(), DiagnosticCode::invalid_field, decl_.file, std::nullopt,
                       fmt::format("report `{}`: folder config: {}", decl_.name, message));
        }
        if (decl_.output) {
            for (const std::string& message : read_output_list(layers, node_to_json(*decl_.output))) {
                error_at("output", DiagnosticCode::invalid_field,
                         fmt::format("report `{}`: {}", decl_.name, message));
            }
        }
        return layers;
    }

    // Compiled from the report's values alone, leaving no finding and no profile reference.
    Set compile_base_binding(const BindingDefaults& defaults, const std::vector<Query>& queries) {
        // These three collect what `build_set_record` writes and are dropped on return. With the
        // real sinks, a fault in the report's outputs would be reported here and again for the
        // Binding proper.
        Diagnostics scratch_diagnostics;
        ProfileRefs scratch_refs;
        UsedFormats scratch_formats;
        BindingSinks scratch{
            {scratch_diagnostics, scratch_refs, scratch_formats, sinks_.outputs.format_options},
            sinks_.scans,
            sinks_.project_folder};
        // The queries are passed by value, so the caller's list stays whole for the Bindings
        // compiled next.
        return build_set_record(scratch, decl_.name, std::nullopt, defaults, nullptr, queries, decl_.file);
    }

    // A report without `sets:` still gets one `Set` record, with no name, so code that walks
    // `report.sets` finds its Binding there. A `default_set` has nothing to choose from here and
    // is an error even when its value is readable.
    void compile_single_binding(Report& report, const BindingDefaults& defaults,
                                const std::vector<Query>& queries) {
        if (decl_.default_set) {
            error_at("default_set", DiagnosticCode::unknown_default_set,
                     fmt::format("report `{}`: `default_set` needs a `sets:` list", decl_.name));
        }
        report.sets.push_back(
            build_set_record(sinks_, decl_.name, std::nullopt, defaults, nullptr, queries, decl_.file));
    }

    void compile_sets(Report& report, const BindingDefaults& defaults, const std::vector<Query>& queries) {
        const std::filesystem::path sets_file = decl_.key_file("sets");
        if (!decl_.sets || !decl_.sets->value) {
            if (decl_.sets) {
                push_error(diagnostics(), DiagnosticCode::invalid_field, sets_file,
                           known_line(decl_.sets->line),
                           fmt::format("report `{}`: `sets` must be a list", decl_.name));
            }
        } else {
            // Shared by all entries of this report, which is how a repeated name is noticed.
            std::set<std::string> listed;
            for (const SetEntry& entry : *decl_.sets->value) {
                // An entry that can't be compiled has pushed its own error and is left out, while
                // the others are still compiled.
                if (auto set = compile_set_entry(entry, defaults, queries, listed))
                    report.sets.push_back(std::move(*set));
            }
        }
        // Must follow the loop, because it searches the Sets that were compiled. A default naming
        // an entry dropped above is therefore reported as well.
        if (report.default_set && !find_report_set(report, *report.default_set)) {
            error_at("default_set", DiagnosticCode::unknown_default_set,
                     fmt::format("report `{}`: `default_set` `{}` isn't one of the report's `sets:`",
                                 decl_.name, *report.default_set));
        }
    }

    // Settles the name first, then applies the sets.yml declaration and the entry over the
    // report's defaults. With report vars `{days: 7}`, a declaration of `{days: 30, region: eu}`
    // and an entry of `{region: us}`, the Set gets `{days: 30, region: us}`.
    std::optional<Set> compile_set_entry(const SetEntry& entry, const BindingDefaults& report_defaults,
                                         const std::vector<Query>& report_queries,
                                         std::set<std::string>& listed) {
        const std::filesystem::path file = decl_.key_file("sets");
        const OptionalLine line = known_line(entry.line);
        auto error = [&](DiagnosticCode code, OptionalLine at, std::string message) {
            push_error(diagnostics(), code, file, at, std::move(message));
        };
        const SetMapItem* item = nullptr;
        std::string name;
        if (!entry.value) {
            error(DiagnosticCode::invalid_field, line,
                  entry.value.error().found == "a map"
                      ? fmt::format("report `{}`: a `sets:` map entry needs a `name:`", decl_.name)
                      : fmt::format("report `{}`: `sets:` entries must be names or maps", decl_.name));
            return std::nullopt;
        }
        if (const auto* text = std::get_if<std::string>(&*entry.value)) {
            name = *text;
        } else {
            item = &std::get<SetMapItem>(*entry.value);
            // The first test is for the key, the second for a usable value under it, hence the
            // double dereference below.
            if (!item->name || !*item->name) {
                error(DiagnosticCode::invalid_field, line,
                      fmt::format("report `{}`: a `sets:` map entry needs a `name:`", decl_.name));
                return std::nullopt;
            }
            name = **item->name;
        }
        // The name is recorded before it is looked up in sets.yml, so an undeclared bare name
        // listed twice gives one unknown Set error and one duplicate error.
        if (!listed.insert(name).second) {
            error(DiagnosticCode::duplicate_set, line,
                  fmt::format("report `{}` lists Set `{}` more than once", decl_.name, name));
            return std::nullopt;
        }
        auto declared = inputs_.sets.find(name);
        // A bare name has nothing but its declaration to go by, so it must be in sets.yml. A map
        // entry may define a Set on the spot.
        if (declared == inputs_.sets.end() && !item) {
            error(DiagnosticCode::unknown_set, line,
                  fmt::format("report `{}`: Set `{}` isn't declared in sets.yml", decl_.name, name));
            return std::nullopt;
        }
        BindingDefaults defaults = report_defaults;
        std::vector<Query> queries = report_queries;
        if (declared != inputs_.sets.end()) apply_declaration(declared->second, defaults);
        // Points into the entry, which the declaration owns, so it stays valid through
        // `build_set_record`.
        const nlohmann::ordered_json* tab_names = nullptr;
        if (item) tab_names = apply_entry(*item, name, line, defaults, queries, report_queries);
        return build_set_record(sinks_, decl_.name, name, defaults, tab_names, std::move(queries), file);
    }

    // Replaces the profile together with its origin, since an origin left behind would point at
    // the place of the profile just overridden. Vars are merged name by name, so those of sets.yml
    // win over the report's own.
    void apply_declaration(const SetDecl& declared, BindingDefaults& defaults) {
        if (declared.profile) {
            defaults.profile = declared.profile;
            defaults.profile_origin = ProfileOrigin{declared.line, declared.file,
                                                    fmt::format("`profile` of Set `{}`", declared.name)};
            note_connection_profile(sinks_.outputs.profile_refs, *declared.profile, std::nullopt,
                                    std::nullopt);
        }
        merge_vars(defaults.vars, declared.vars);
        if (declared.locale) defaults.locale = declared.locale;
    }

    // Applies the entry's keys over the defaults and returns its `tab_names` map, or null when
    // that is absent or not a map. A bad `profile`, `vars` or `locale` is reported and leaves the
    // default as it was, and the remaining keys are still read.
    const nlohmann::ordered_json* apply_entry(const SetMapItem& item, const std::string& name,
                                              OptionalLine line, BindingDefaults& defaults,
                                              std::vector<Query>& queries,
                                              const std::vector<Query>& report_queries) {
        const std::filesystem::path file = decl_.key_file("sets");
        const std::string label = report_set_label(decl_.name, name);
        auto error = [&](DiagnosticCode code, OptionalLine at, std::string message) {
            push_error(diagnostics(), code, file, at, fmt::format("{}: {}", label, message));
        };
        for (const CapturedKey& key : item.unknown) {
            error(DiagnosticCode::unknown_key, known_line(key.line),
                  fmt::format("unknown key `{}`", key.text));
        }
        if (item.profile) {
            if (item.profile->value) {
                defaults.profile = *item.profile->value;
                defaults.profile_origin = ProfileOrigin{known_line(item.profile->line), file,
                                                        fmt::format("`profile` of Set `{}`", name)};
                note_connection_profile(sinks_.outputs.profile_refs, *defaults.profile, file,
                                        known_line(item.profile->line));
            } else {
                error(DiagnosticCode::invalid_field, known_line(item.profile->line),
                      "`profile` must be a string");
            }
        }
        if (item.vars) {
            if (*item.vars && (*item.vars)->is_object())
                merge_vars(defaults.vars, **item.vars);
            else
                error(DiagnosticCode::invalid_field, line, "`vars` must be a map");
        }
        if (item.output) {
            for (const std::string& message : read_output_list(defaults.output_layers, *item.output))
                error(DiagnosticCode::invalid_field, line, message);
        }
        if (item.schedule) {
            // Pushed directly, because the text already carries the label and the `error` helper
            // would put it in front a second time.
            push_error(diagnostics(), DiagnosticCode::schedule_moved, file, line,
                       fmt::format(fmt::runtime(schedule_moved_text), fmt::format("{}: `schedule`", label)));
        }
        if (item.locale) {
            const auto text = *item.locale ? std::optional<std::string>(**item.locale) : std::nullopt;
            if (auto locale =
                    check_locale_value(diagnostics(), text, file, line, fmt::format("{}: `locale`", label)))
                defaults.locale = locale;
        }
        select_queries(item, label, line, queries, report_queries);
        if (item.tab_names) {
            if (*item.tab_names && (*item.tab_names)->is_object()) return &**item.tab_names;
            error(DiagnosticCode::invalid_field, line, "`tab_names` must be a map of query name to tab name");
        }
        return nullptr;
    }

    // `queries` arrives as a copy of the report's list and is replaced by a `queries:` key,
    // thinned by an `exclude:` key, or left as it is with neither. Giving both keys, or a value
    // that isn't a list, is an error that also leaves every query in place.
    void select_queries(const SetMapItem& item, const std::string& label, OptionalLine line,
                        std::vector<Query>& queries, const std::vector<Query>& report_queries) {
        const std::filesystem::path file = decl_.key_file("sets");
        auto error = [&](DiagnosticCode code, OptionalLine at, std::string message) {
            push_error(diagnostics(), code, file, at, fmt::format("{}: {}", label, message));
        };
        auto find = [&](const std::string& name) {
            return std::find_if(report_queries.begin(), report_queries.end(),
                                [&](const Query& q) { return q.name == name; });
        };
        if (item.exclude && item.queries) {
            error(DiagnosticCode::exclude_and_queries, line, "use either `exclude:` or `queries:`, not both");
            return;
        }
        if (item.queries) {
            if (!item.queries->value) {
                error(DiagnosticCode::invalid_field, line, "`queries` must be a list");
                return;
            }
            const OptionalLine queries_line = known_line(item.queries->line);
            // Follows the entry's order, not the report's: with report queries `a, b, c`, the list
            // `[c, a]` gives `c, a`. A name listed twice gives two copies, each with its own tab
            // settings, and an empty list gives no queries.
            std::vector<Query> chosen;
            for (const SetQueryEntry& entry : *item.queries->value) {
                const std::string* name = nullptr;
                const SetQueryMap* map = nullptr;
                // An unreadable entry and a map without a usable `query:` both leave `name` null
                // and end in the same error.
                if (entry) {
                    name = std::get_if<std::string>(&*entry);
                    map = std::get_if<SetQueryMap>(&*entry);
                    if (map && map->query && *map->query) name = &**map->query;
                }
                if (!name) {
                    // Passed over silently, the entry would leave a query out unnoticed.
                    error(DiagnosticCode::invalid_field, queries_line,
                          "`queries` entries must be query names or maps with a `query:` name");
                    continue;
                }
                auto query = find(*name);
                if (query == report_queries.end()) {
                    error(DiagnosticCode::unknown_query, queries_line,
                          fmt::format("`queries` names `{}`, which isn't in the report's `queries:`", *name));
                    continue;
                }
                // Changing a copy keeps the tab settings of this Set out of the report's own
                // queries.
                Query copy = *query;
                if (map && map->tab && *map->tab) copy.tab = **map->tab;
                if (map && map->tab_name) {
                    if (*map->tab_name)
                        copy.tab_name = **map->tab_name;
                    else
                        error(DiagnosticCode::invalid_field, line, tab_name_list_text(*name));
                }
                chosen.push_back(std::move(copy));
            }
            queries = std::move(chosen);
            return;
        }
        if (!item.exclude) return;
        if (!item.exclude->value) {
            error(DiagnosticCode::invalid_field, line, "`exclude` must be a list of query names");
            return;
        }
        const std::vector<std::string>& names = *item.exclude->value;
        // Unknown names are only reported and the known ones are still removed. Excluding `[b, x]`
        // from `a, b, c` gives one error for `x` and leaves `a, c`.
        for (const std::string& name : names) {
            if (find(name) == report_queries.end()) {
                error(DiagnosticCode::unknown_query, known_line(item.exclude->line),
                      fmt::format("`exclude` names `{}`, which isn't in the report's `queries:`", name));
            }
        }
        std::erase_if(queries, [&](const Query& q) {
            return std::find(names.begin(), names.end(), q.name) != names.end();
        });
    }

    const ReportDecl& decl_;
    const ReportInputs& inputs_;
    BindingSinks& sinks_;
    // Borrowed from the folder configs in `inputs_`, in the order they are applied: merging runs
    // forward and single values are searched backward, so the last folder wins either way.
    std::vector<const FolderConfig*> folders_;
};

}  // namespace

Report compile_report(const ReportDecl& report, std::vector<Query> queries, const ReportInputs& inputs,
                      BindingSinks& sinks) {
    return ReportCompiler(report, inputs, sinks).compile(std::move(queries));
}

// A `default_output` of another kind is passed over without a diagnostic here and gives the same
// empty result as a missing one.
std::optional<OutputMap> read_default_output(const Raw& project_root) {
    for (const RawEntry& entry : project_root.entries) {
        if (entry.key.text == "default_output" && entry.value.kind == RawKind::map)
            return node_to_json(entry.value);
    }
    return std::nullopt;
}

}  // namespace kiv
