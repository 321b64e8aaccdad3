/*
 * Sorts the declared timings into accepted ones and rejected names, so that read_schedules can
 * tell a timing that failed its checks from one that was never declared. One TimingsReader takes
 * the documents in order and puts each entry through name, key and timezone checks, reporting
 * problems as it goes. A name ends up in one of the two results, decided by its first declaration,
 * because later ones are turned away before anything is stored.
 */
#include "kiv-core/src/schedules/read_timings.h"

#include <fmt/format.h>

#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-core/src/schedules/timing_checks.h"
#include "kiv-core/src/schedules/timing_keys.h"
#include "kiv-core/src/schedules/validate.h"

namespace kiv {
namespace {

class TimingsReader {
  public:
    explicit TimingsReader(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

    void read(const YamlDocument& document) {
        auto entries = timing_from_node(document.node);
        if (!entries) return;
        for (const TimingEntry& entry : *entries) read_entry(document, entry);
    }

    ReadTimings take() { return std::move(result_); }

  private:
    void read_entry(const YamlDocument& document, const TimingEntry& entry) {
        const std::string& name = entry.name;
        const OptionalLine line = known_line(entry.line);
        // Only reports. The code after each call has to set `rejected` or return, or the timing
        // would still be accepted.
        const auto error = [&](DiagnosticCode code, std::string message) {
            push_error(diagnostics_, code, document.file, line, std::move(message));
        };
        bool rejected = false;
        if (!is_valid_schedule_name(name)) {
            error(DiagnosticCode::invalid_timing,
                  fmt::format("timing name `{}` must be letters, digits and `_`, not starting with a digit",
                              name));
            rejected = true;
        }
        // Returns without touching result_, so a duplicate can't change what became of the first
        // declaration. The duplicate's own keys aren't checked.
        if (auto first = places_.find(name); first != places_.end()) {
            error(DiagnosticCode::duplicate_timing_name,
                  fmt::format("timing `{}` is already declared at {}; timing names must be unique", name,
                              first->second));
            return;
        }
        // Recorded before the value is checked, so even a first declaration that fails makes the
        // next one a duplicate.
        places_.emplace(name, fmt::format("{}:{}", document.file.generic_string(), entry.line));
        if (!entry.value) {
            error(DiagnosticCode::invalid_timing,
                  fmt::format(
                      "timing `{}` must be a map, e.g. `{{cron: \"0 6 1 * *\", timezone: Australia/Sydney}}`",
                      name));
            result_.rejected.insert(name);
            return;
        }
        const TimingRecord& decl = *entry.value;
        for (const CapturedKey& key : decl.unknown) {
            error(DiagnosticCode::invalid_timing,
                  fmt::format("timing `{}`: unknown key `{}`", name, key.text));
            rejected = true;
        }
        Timing timing = timing_from_keys(decl.keys);
        // Built before the timezone is read below, so the checks that work on `keys` don't see
        // that timezone.
        const nlohmann::ordered_json keys = timing_keys_json(timing);
        const std::vector<std::string> problems =
            validate_schedule(keys, "a timing", "`cron`, `every` or `rrule`");
        for (const std::string& problem : problems)
            error(DiagnosticCode::invalid_timing, fmt::format("timing `{}`: {}", name, problem));
        rejected |= !problems.empty();
        // A missing timezone is accepted; only one that is given and fails its check rejects the
        // timing.
        if (decl.timezone) {
            const std::optional<std::string> text =
                *decl.timezone ? std::optional<std::string>(**decl.timezone) : std::nullopt;
            timing.timezone = check_timezone_value(diagnostics_, text, document.file, line,
                                                   fmt::format("timing `{}`: `timezone`", name));
            rejected |= !timing.timezone;
        }
        // Runs when the keys passed validation, even if the name, an unknown key or the timezone
        // has already rejected the timing. It doesn't change `rejected`.
        if (problems.empty())
            check_timing_soundness(keys, fmt::format("timing `{}`", name), document.file, line, diagnostics_);
        if (rejected) {
            result_.rejected.insert(name);
            return;
        }
        // places_ has already stopped repeated names, so this emplace always finds the name free.
        result_.timings.emplace(name, NamedTiming{std::move(timing), document.file, line});
    }

    Diagnostics& diagnostics_;
    std::map<std::string, std::string> places_;  // "{file}:{line}" of each name's first declaration
    ReadTimings result_;
};

}  // namespace

ReadTimings read_timings(const std::vector<std::shared_ptr<const YamlDocument>>& documents,
                         Diagnostics& diagnostics) {
    TimingsReader reader(diagnostics);
    for (const auto& document : documents) reader.read(*document);
    return reader.take();
}

}  // namespace kiv
