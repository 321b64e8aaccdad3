/*
 * Turns parsed schedules documents into checked Schedule values and reports problems as
 * diagnostics. One SchedulesReader goes through the documents in the order given, so the names
 * seen, the timings used and the accepted schedules build up across files. For each item,
 * read_item sets the current file, line and failure flag, then lets the name, timing, what-runs
 * and timezone steps fill one Schedule, which is kept only if none of them marked it as failed.
 * The warning about unused timings has to wait until the last document is read, and take() moves
 * the list out, so it comes last.
 */
#include "kiv-core/src/schedules/read_schedules.h"

#include <map>

#include <fmt/format.h>

#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-core/src/schedules/schedule_records.h"
#include "kiv-core/src/schedules/timing_checks.h"
#include "kiv-core/src/schedules/timing_keys.h"
#include "kiv-core/src/schedules/validate.h"
#include "kiv-core/src/selectors/report_index.h"
#include "kiv-core/src/selectors/selector.h"

namespace kiv {
namespace {

// The text of a value that was given as text; any other value counts as absent.
const std::string* text_of(const Plain<std::string>& value) { return value && *value ? &**value : nullptr; }

// `name` points at one of the string literals passed in keys_beside_timing, so nothing here owns
// it. The line and column serve only to sort the keys.
struct PlacedKey {
    std::uint64_t line;
    std::uint64_t column;
    const char* name;
};

// The timing keys a schedule sets beside `timing:`, in the order of the file.
std::vector<PlacedKey> keys_beside_timing(const ScheduleRecord& decl) {
    std::vector<PlacedKey> keys;
    // Tests only whether the key was written, not whether its value is usable, so a key with a bad
    // value still counts as set beside `timing:`.
    const auto add = [&](const auto& given, const char* name) {
        if (given) keys.push_back({given->line, given->column, name});
    };
    const TimingKeys& timing = decl.inline_timing;
    add(timing.cron, "cron");
    add(timing.every, "every");
    add(timing.rrule, "rrule");
    add(timing.starting, "starting");
    add(timing.at, "at");
    add(timing.except, "except");
    add(timing.also, "also");
    add(decl.timezone, "timezone");
    std::stable_sort(keys.begin(), keys.end(), [](const PlacedKey& a, const PlacedKey& b) {
        return std::pair(a.line, a.column) < std::pair(b.line, b.column);
    });
    return keys;
}

// "`a`", "`a` and `b`", "`a`, `b` and `c`".
std::string and_list(const std::vector<PlacedKey>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The separator goes before each item but the first. With three keys, i = 1 adds ", " and
        // i = 2, where i + 1 equals the size, adds " and ".
        if (i > 0) text += i + 1 == keys.size() ? " and " : ", ";
        text += fmt::format("`{}`", keys[i].name);
    }
    return text;
}

// `no_match` breaks out to the final return, which also gives a code if the kind is none of the
// listed ones. Leaving out `default` lets a compiler warn when a new kind isn't handled here.
DiagnosticCode selector_error_code(const SelectorError& error) {
    switch (error.kind) {
        case SelectorError::Kind::ambiguous:
            return DiagnosticCode::ambiguous_selector;
        case SelectorError::Kind::unknown_source:
            return DiagnosticCode::unknown_source;
        case SelectorError::Kind::no_match:
            break;
    }
    return DiagnosticCode::selector_matches_nothing;
}

// Keeps references to the project, the report index, the rejected names and the diagnostics, so
// all four must outlive the reader. file_, line_ and failed_ belong to the item being read;
// error() and the checks rely on them, so read_item must reset them before its first step.
class SchedulesReader {
  public:
    // The first report of a name is the one a schedule runs, as a search in project order finds it.
    SchedulesReader(const Project& project, const ReportIndex& reports,
                    const std::set<std::string>& rejected_timings, Diagnostics& diagnostics)
        : project_(project),
          rejected_timings_(rejected_timings),
          diagnostics_(diagnostics),
          reports_(reports) {}

    void read(const YamlDocument& document) {
        auto entries = schedule_from_node(document.node);
        if (!entries) return;
        for (const ScheduleEntry& entry : *entries) {
            if (entry.value) read_item(document, *entry.value, known_line(entry.line));
        }
    }

    // Walks the project's timings, so a name that a schedule uses but the project lacks plays no
    // part here; read_named_timing has already dealt with it.
    void warn_unused_timings() {
        for (const auto& [name, timing] : project_.timings) {
            if (used_timings_.contains(name)) continue;
            push_warning(diagnostics_, DiagnosticCode::unused_timing, timing.file, timing.line,
                         fmt::format("timing `{}` isn't used by any schedule", name));
        }
    }

    std::vector<Schedule> take() { return std::move(schedules_); }

  private:
    void read_item(const YamlDocument& document, const ScheduleRecord& decl, OptionalLine line) {
        file_ = document.file;
        line_ = line;
        failed_ = false;
        Schedule schedule;
        schedule.file = document.file;
        schedule.line = line;
        // Comes first because the later messages quote schedule.name.
        schedule.name = read_name(decl, line);
        // There are two levels to test: without a `vars` key the default stays, while a `vars` key
        // without a usable value is an error. `enabled` below works the same way.
        if (decl.vars) {
            if (*decl.vars)
                schedule.vars = **decl.vars;
            else
                error(DiagnosticCode::invalid_schedule,
                      fmt::format("schedule `{}`: `vars` must be a map", schedule.name));
        }
        // Calls push_error directly instead of error(), so an unknown key is reported but doesn't
        // by itself drop the schedule.
        for (const CapturedKey& key : decl.unknown) {
            push_error(diagnostics_, DiagnosticCode::invalid_schedule, file_, line_,
                       fmt::format("unknown schedule key `{}`", key.text));
        }
        // Must run before read_timezone, which falls back to the timezone this step leaves in
        // schedule.timing.
        read_timing(decl, schedule);
        read_what_runs(decl, schedule);
        read_timezone(decl, schedule);
        if (decl.enabled) {
            if (*decl.enabled)
                schedule.enabled = **decl.enabled;
            else
                error(DiagnosticCode::invalid_schedule,
                      fmt::format("schedule `{}`: `enabled` must be true or false", schedule.name));
        }
        if (!failed_) schedules_.push_back(std::move(schedule));
    }

    // Marks the schedule as failed.
    void error(DiagnosticCode code, std::string message) {
        push_error(diagnostics_, code, file_, line_, std::move(message));
        failed_ = true;
    }

    // Returns the name even when it is malformed or a duplicate, so later messages can still quote
    // it; only a missing name gives an empty string. A malformed name isn't entered in places_, so
    // its second use gets the same format error and not a duplicate error.
    std::string read_name(const ScheduleRecord& decl, OptionalLine line) {
        const std::string* name = text_of(decl.name);
        if (!name) {
            error(DiagnosticCode::invalid_schedule, "every schedule needs a `name`");
            return {};
        }
        if (!is_valid_schedule_name(*name)) {
            error(DiagnosticCode::invalid_schedule,
                  fmt::format("schedule name `{}` must be letters, digits and `_`, not starting with a digit",
                              *name));
            return *name;
        }
        const std::string place = fmt::format("{}:{}", file_.generic_string(), line.value_or(0));
        if (auto earlier = places_.find(*name); earlier != places_.end()) {
            error(DiagnosticCode::duplicate_schedule_name,
                  fmt::format("schedule `{}` is already declared at {}; schedule names must be unique", *name,
                              earlier->second));
            earlier->second = place;
        } else {
            // Entered before the other steps run, so a schedule that fails later still makes the
            // next one of its name a duplicate.
            places_.emplace(*name, place);
        }
        return *name;
    }

    // Text in `timing` leads to the named timing and the inline keys aren't validated. Any other
    // value is an error, but the inline keys are still read and checked, so their problems show up
    // in the same pass.
    void read_timing(const ScheduleRecord& decl, Schedule& schedule) {
        if (const std::string* timing = text_of(decl.timing)) {
            read_named_timing(decl, *timing, schedule);
            return;
        }
        if (decl.timing) {
            error(DiagnosticCode::invalid_schedule,
                  fmt::format("schedule `{}`: `timing` must be the name of a timing in timings.yml",
                              schedule.name));
        }
        schedule.timing = timing_from_keys(decl.inline_timing);
        const nlohmann::ordered_json keys = timing_keys_json(schedule.timing);
        const std::vector<std::string> problems =
            validate_schedule(keys, "a schedule", "`timing`, `cron`, `every` or `rrule`");
        for (const std::string& problem : problems) error(DiagnosticCode::invalid_schedule, problem);
        // Runs only on keys that passed validate_schedule. It gets diagnostics_ directly and
        // doesn't go through error(), so what it reports doesn't drop the schedule.
        if (problems.empty())
            check_timing_soundness(keys, fmt::format("schedule `{}`", schedule.name), file_, line_,
                                   diagnostics_);
    }

    void read_named_timing(const ScheduleRecord& decl, const std::string& timing, Schedule& schedule) {
        // Recorded before any check, so a timing named by a failing schedule isn't also warned
        // about as unused.
        used_timings_.insert(timing);
        schedule.timing_name = timing;
        // The lookup goes on after this error, so an unknown timing name is reported as well. A
        // `timezone` beside `timing:` is refused here too, since keys_beside_timing counts it.
        if (const std::vector<PlacedKey> beside = keys_beside_timing(decl); !beside.empty()) {
            error(DiagnosticCode::invalid_schedule,
                  fmt::format(
                      "schedule `{}` uses timing `{}`, so it can't set {} too; change the timing, or give "
                      "the schedule its own timing instead",
                      schedule.name, timing, and_list(beside)));
        }
        if (auto found = project_.timings.find(timing); found != project_.timings.end()) {
            // The schedule gets its own copy, including the timezone that read_timezone may take
            // from it.
            schedule.timing = found->second.timing;
            return;
        }
        // A rejected timing's own errors stand; the schedule keeps the empty timing.
        if (rejected_timings_.contains(timing)) return;
        std::string valid = "the project has no timings.yml entries";
        if (!project_.timings.empty()) {
            std::vector<std::string> names;
            for (const auto& [name, named] : project_.timings) names.push_back(name);
            valid = fmt::format("valid names: {}", fmt::join(names, ", "));
        }
        error(DiagnosticCode::unknown_timing,
              fmt::format("schedule `{}`: no timing `{}`; {}", schedule.name, timing, valid));
    }

    // Values that aren't text count as absent, so a `report:` of another type ends in the "needs"
    // error. The lookups run even when `select:` and `report:` clash, so one item can report both
    // the clash and a name that doesn't exist. `set:` alone fails the last check, because it only
    // narrows a report.
    void read_what_runs(const ScheduleRecord& decl, Schedule& schedule) {
        const std::string* select = text_of(decl.select);
        const std::string* report = text_of(decl.report);
        const std::string* set = text_of(decl.set);
        if (select) schedule.select = *select;
        if (report) schedule.report = *report;
        if (set) schedule.set = *set;
        if (select && report)
            error(DiagnosticCode::invalid_schedule, "use either `select:` or `report:`, not both");
        if (select && set) error(DiagnosticCode::invalid_schedule, "`set:` only applies with `report:`");
        if (select) check_selector(*select);
        if (report) check_report(*report, set);
        if (!select && !report) {
            error(DiagnosticCode::invalid_schedule,
                  fmt::format("schedule `{}` needs `report:` (optionally with `set:`) or `select:`",
                              schedule.name));
        }
    }

    // Fails in two ways: the resolver returns an error, or it succeeds with an empty list, which
    // would leave the schedule nothing to run. The resolved reports are dropped; the schedule
    // keeps the selector's text, and assign_schedules_to_bindings resolves it again.
    void check_selector(const std::string& select) {
        auto reports = resolve_selector(project_, reports_, select);
        if (!reports) {
            error(selector_error_code(reports.error()), selector_error_text(reports.error()));
            return;
        }
        if (reports->empty())
            error(DiagnosticCode::selector_matches_nothing,
                  fmt::format("selector `{}` matches no report", select));
    }

    // A null `set` means no Set was named, and the schedule then applies to all Sets of the
    // report. A missing report ends the check, as there are no Sets to search.
    void check_report(const std::string& name, const std::string* set) {
        const Report* report = reports_.named(name);
        if (!report) {
            error(DiagnosticCode::selector_matches_nothing, fmt::format("report `{}` doesn't exist", name));
            return;
        }
        if (set && !find_report_set(*report, *set))
            error(DiagnosticCode::selector_matches_nothing,
                  fmt::format("report `{}` has no Set `{}`", name, *set));
    }

    void read_timezone(const ScheduleRecord& decl, Schedule& schedule) {
        // Without the key, the timing's timezone is taken as it is, even when that is absent too.
        if (!decl.timezone) {
            schedule.timezone = schedule.timing.timezone;
            return;
        }
        // A key whose value isn't text becomes nullopt, which leaves the verdict to
        // check_timezone_value.
        const std::optional<std::string> text =
            decl.timezone->value ? std::optional<std::string>(*decl.timezone->value) : std::nullopt;
        schedule.timezone = check_timezone_value(diagnostics_, text, file_, line_,
                                                 fmt::format("schedule `{}`: `timezone`", schedule.name));
        // check_timezone_value is given diagnostics_ and knows nothing of failed_, so the failure
        // has to be marked here.
        if (!schedule.timezone) failed_ = true;
    }

    const Project& project_;
    const std::set<std::string>& rejected_timings_;
    Diagnostics& diagnostics_;
    const ReportIndex& reports_;
    std::map<std::string, std::string> places_;  // "{file}:{line}" of the latest schedule of each name
    // Each name given as text in `timing:`, whether or not the project has it.
    std::set<std::string> used_timings_;
    std::vector<Schedule> schedules_;
    // The item being read.
    std::filesystem::path file_;
    OptionalLine line_;
    // Set by error() and read_timezone, cleared at the start of each item.
    bool failed_ = false;
};

}  // namespace

std::vector<Schedule> read_schedules(const std::vector<std::shared_ptr<const YamlDocument>>& documents,
                                     const Project& project, const ReportIndex& reports,
                                     const std::set<std::string>& rejected_timings,
                                     Diagnostics& diagnostics) {
    // A single reader takes all the documents, so a name repeated in another file is caught as a
    // duplicate. None of the document pointers may be null.
    SchedulesReader reader(project, reports, rejected_timings, diagnostics);
    for (const auto& document : documents) reader.read(*document);
    reader.warn_unused_timings();
    return reader.take();
}

}  // namespace kiv
