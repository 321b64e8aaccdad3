/*
 * Carries the decoded project file over into the Project of a LoadContext. SectionReader borrows
 * the context for one call of read(), which first reports moved, removed and unknown keys and then
 * takes the settings group by group. A bad value becomes a finding and reading goes on, so a
 * single load shows the problems of all sections. Only the project's name decides the result. Most
 * values have two layers, one for whether the key was written and one for whether its value could
 * be decoded, and the steps treat the two differently.
 */
#include "kiv-core/src/load/project_sections.h"
#include "kiv-core/src/config/project_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/load/field_helpers.h"
#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/packages/http_timeout.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-protocol/src/delivery/delivery_options.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// Made for a single read(). Its references point into the context, which must outlive it; `file_`
// is only read, and `project_` is filled.
class SectionReader {
  public:
    explicit SectionReader(LoadContext& context)
        : context_(context), file_(context.project_record), project_(context.project) {}

    // True when the project has a usable name. Other findings don't change the result, so a caller
    // who cares about them must look at the diagnostics.
    bool read() {
        if (file_.destinations)
            report_moved_plugin_key(*context_.project_document, "destinations", context_.diagnostics);
        if (file_.formats)
            report_moved_plugin_key(*context_.project_document, "formats", context_.diagnostics);
        // The written value is only reported and not used; the project's target is set further
        // down from the run's options.
        if (file_.target) {
            error(DiagnosticCode::removed_key, known_line(file_.target->line),
                  "`target` in kiv_project.yml was removed in KIV 0.2.1: give each profile its default with "
                  "`target:` "
                  "in profiles.yml, or choose the run's target with KIV_TARGET or --target");
        }
        for (const CapturedKey& key : file_.unknown)
            error(DiagnosticCode::unknown_key, known_line(key.line),
                  fmt::format("unknown key `{}`", key.text));
        // Kept until the end instead of returning at once, so a project without a name still has
        // its other sections checked.
        const bool named = read_name();
        project_.meta = map_field(file_.meta, context_.diagnostics, project_file_name, "meta");
        project_.default_profile =
            string_field(context_.diagnostics, project_file_name, file_.default_profile, "default_profile");
        // The line is read only when a value came back, since without the key there is no located
        // field to take it from.
        if (project_.default_profile) project_.default_profile_line = known_line(file_.default_profile->line);
        project_.target = target_from_env(context_.options.target);
        project_.default_set =
            string_field(context_.diagnostics, project_file_name, file_.default_set, "default_set");
        read_vars();
        project_.run_query_max_rows = positive_count(file_.run_query_max_rows, 10000,
                                                     "`run_query_max_rows` must be a positive whole number");
        read_flags();
        read_dispatch();
        read_format_options();
        read_mask_secrets();
        read_timezone_and_locale();
        read_week();
        read_lookup_inline_max_rows();
        return named;
    }

  private:
    // Records the finding and returns, so each step must itself leave or skip the bad value.
    void error(DiagnosticCode code, OptionalLine line, std::string message) {
        push_error(context_.diagnostics, code, project_file_name, line, std::move(message));
    }
    void invalid(std::uint64_t line, std::string message) {
        error(DiagnosticCode::invalid_field, known_line(line), std::move(message));
    }

    // White space alone counts as empty, yet a good name is stored as written, without trimming.
    bool read_name() {
        if (!file_.name) {
            error(DiagnosticCode::missing_field, std::nullopt, "missing required field `name`");
            return false;
        }
        const auto& value = file_.name->value;
        if (!value || text::trim_white_space(*value).empty()) {
            invalid(file_.name->line, "`name` must be a non-empty string");
            return false;
        }
        project_.name = *value;
        return true;
    }

    void read_vars() {
        if (!file_.vars) return;
        if (file_.vars->value) {
            project_.vars = *file_.vars->value;
            return;
        }
        invalid(file_.vars->line, "`vars` must be a map");
    }

    // An absent key gives `fallback` silently, a number from 1 up is taken, and anything else
    // gives a finding and `fallback`. So `run_query_max_rows: 0` is reported and the limit becomes
    // 10000.
    std::uint64_t positive_count(const Given<std::uint64_t>& value, std::uint64_t fallback,
                                 std::string message) {
        if (!value) return fallback;
        if (value->value && *value->value >= 1) return *value->value;
        invalid(value->line, std::move(message));
        return fallback;
    }

    void read_flags() {
        if (!file_.flags) return;
        if (!file_.flags->value) {
            invalid(file_.flags->line, "`flags` must be a map");
            return;
        }
        const ProjectFlags& flags = *file_.flags->value;
        // An unknown flag doesn't stop the known ones from being read. The message spells out
        // their names, so a new flag has to be added to that text by hand.
        for (const CapturedKey& key : flags.unknown) {
            error(DiagnosticCode::unknown_key, known_line(key.line),
                  fmt::format("unknown key `flags.{}`; flags are: http_timeout, keep_runs, run_timeout",
                              key.text));
        }
        // This value goes to the context and not into project_.flags like the other two. Without
        // the flag, or with a bad one, the context's timeout isn't touched here.
        if (flags.http_timeout) {
            if (flags.http_timeout->value && *flags.http_timeout->value >= 1)
                context_.http_timeout->set_once(*flags.http_timeout->value);
            else
                invalid(flags.http_timeout->line,
                        "`flags.http_timeout` must be a positive whole number of seconds");
        }
        project_.flags.keep_runs =
            positive_count(flags.keep_runs, 1, "`flags.keep_runs` must be a whole number of 1 or more");
        if (flags.run_timeout) read_run_timeout(*flags.run_timeout);
    }

    // The value must be decoded, parse as a duration and be more than zero, in that order, since
    // each check needs the one before. On a failure run_timeout keeps what it had.
    void read_run_timeout(const Located<Loose<Json>>& value) {
        if (!value.value) {
            invalid(value.line, "`flags.run_timeout` must be a duration such as `2h` or `90m`, or seconds");
            return;
        }
        auto duration = parse_duration_option(*value.value);
        if (!duration) {
            // The parser's message is worded to follow the key's name, so the two make one
            // sentence.
            invalid(value.line, fmt::format("`flags.run_timeout` {}", duration.error().message));
            return;
        }
        if (duration->count() == 0) {
            invalid(value.line, "`flags.run_timeout` must be more than zero");
            return;
        }
        project_.flags.run_timeout = *duration;
    }

    // A bad entry is reported and skipped while the others still count. Entries carry no line of
    // their own here, so the findings point at the `dispatch` key.
    void read_dispatch() {
        if (!file_.dispatch) return;
        const std::uint64_t line = file_.dispatch->line;
        if (!file_.dispatch->value) {
            invalid(line, "`dispatch` must be a list of `{macro_namespace, search_order}`");
            return;
        }
        for (const Loose<DispatchEntry>& entry : *file_.dispatch->value) {
            auto order = dispatch_order(entry);
            if (!order) {
                invalid(line,
                        "each `dispatch` entry needs `macro_namespace` and a non-empty `search_order` list");
                continue;
            }
            // A later entry for the same namespace replaces the search order but keeps the first
            // one's place: a with [x], b with [y], then a with [z] gives a with [z], b with [y].
            auto same = std::find_if(
                project_.dispatch.begin(), project_.dispatch.end(),
                [&](const DispatchOrder& o) { return o.macro_namespace == order->macro_namespace; });
            if (same != project_.dispatch.end())
                same->search_order = std::move(order->search_order);
            else
                project_.dispatch.push_back(std::move(*order));
        }
    }

    // Both fields must be written and decoded before the double dereferences below are allowed.
    // List items that aren't text are dropped silently, so a list of `shop` and a map gives just
    // `shop`; the entry fails only when nothing is left.
    static std::optional<DispatchOrder> dispatch_order(const Loose<DispatchEntry>& entry) {
        if (!entry || !entry->macro_namespace || !*entry->macro_namespace || !entry->search_order ||
            !*entry->search_order)
            return std::nullopt;
        DispatchOrder order{**entry->macro_namespace, {}};
        for (const Loose<std::string>& item : **entry->search_order) {
            if (item) order.search_order.push_back(*item);
        }
        if (order.search_order.empty()) return std::nullopt;
        return order;
    }

    void read_format_options() {
        if (!file_.format_options) return;
        const auto& value = *file_.format_options;
        // All or nothing: one format whose options aren't a map refuses the whole section, so no
        // part of it is stored. It starts as false when the section itself isn't a map, and the
        // early return then protects the last loop from an empty value.
        bool all_maps = value.value.has_value();
        if (value.value) {
            for (const FormatOptions& format : *value.value) all_maps = all_maps && format.value.has_value();
        }
        if (!all_maps) {
            invalid(value.line,
                    "`format_options` must map format names to their options, e.g. `delimited: {delimiter: "
                    "\"|\"}`");
            return;
        }
        for (const FormatOptions& format : *value.value) project_.format_options[format.name] = *format.value;
    }

    // A value that isn't true or false leaves the setting as it was, so a typing mistake doesn't
    // switch masking on or off.
    void read_mask_secrets() {
        if (!file_.mask_secrets) return;
        if (file_.mask_secrets->value)
            project_.mask_secrets = *file_.mask_secrets->value;
        else
            invalid(file_.mask_secrets->line, "`mask_secrets` must be true or false");
    }

    // Each key is checked on its own. A value that couldn't be decoded is passed on as none
    // through text_of, which leaves its handling to the check function.
    void read_timezone_and_locale() {
        if (file_.timezone) {
            project_.timezone =
                check_timezone_value(context_.diagnostics, text_of(*file_.timezone), project_file_name,
                                     known_line(file_.timezone->line), "`timezone`");
        }
        if (file_.locale) {
            project_.locale =
                check_locale_value(context_.diagnostics, text_of(*file_.locale), project_file_name,
                                   known_line(file_.locale->line), "`locale`");
        }
    }

    static std::optional<std::string> text_of(const Located<Loose<std::string>>& value) {
        if (value.value) return *value.value;
        return std::nullopt;
    }

    // The allowed words were matched when the file was decoded, so an empty value here means that
    // something else was written. The setting then keeps its earlier value.
    void read_week() {
        if (file_.week_start) {
            if (file_.week_start->value)
                project_.week_start = *file_.week_start->value;
            else
                invalid(file_.week_start->line, "`week_start` must be `monday` or `sunday`");
        }
        if (file_.week_numbering) {
            if (file_.week_numbering->value)
                project_.week_numbering = *file_.week_numbering->value;
            else
                invalid(file_.week_numbering->line, "`week_numbering` must be `iso` or `us`");
        }
    }

    // Unlike `run_query_max_rows`, zero is accepted here; only a value that isn't a whole number
    // is refused.
    void read_lookup_inline_max_rows() {
        if (!file_.lookup_inline_max_rows) return;
        if (file_.lookup_inline_max_rows->value)
            project_.lookup_inline_max_rows = *file_.lookup_inline_max_rows->value;
        else
            invalid(file_.lookup_inline_max_rows->line, "`lookup_inline_max_rows` must be a whole number");
    }

    LoadContext& context_;
    const ProjectFile& file_;
    Project& project_;
};

}  // namespace

// The reader is a temporary that ends with this call; what it read stays in `context`.
bool read_project_sections(LoadContext& context) { return SectionReader(context).read(); }

}  // namespace kiv
