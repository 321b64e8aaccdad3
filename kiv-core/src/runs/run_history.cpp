/*
 * Turns a Binding's run folders into JSON rows for display. binding_history lists the runs, marks
 * the current one, and passes each run's record through read_record to history_row, which fills
 * the gaps with null or "unfinished". A run with a missing or damaged record therefore still gets
 * its row.
 */
#include "kiv-core/src/runs/run_history.h"

#include <algorithm>
#include <system_error>

#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_lock.h"
#include "kiv-core/src/target/slash_path.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The run's record; none when the file can't be read or holds no JSON. Its members are copied
// as they stand, so no type is checked here.
Json read_record(const fs::path& run_folder) {
    auto text = os::read_whole_file(run_folder / "run_results.json");
    if (!text) return nullptr;
    // The final false turns parse exceptions off; malformed text gives a discarded value instead,
    // which becomes null here.
    Json record = Json::parse(*text, nullptr, false);
    if (record.is_discarded()) return nullptr;
    return record;
}

Json member_or_null(const Json& record, const char* key) {
    // A record may be valid JSON without being an object, such as an array or null; it then counts
    // as having no members.
    if (!record.is_object()) return nullptr;
    auto found = record.find(key);
    return found == record.end() ? Json(nullptr) : *found;
}

Json history_row(std::string_view report, std::string_view binding, const std::string& run_id, bool current,
                 const Json& record, std::string path) {
    Json status = member_or_null(record, "status");
    // Asked separately because member_or_null gives null both for a missing key and for a stored
    // null. A record with `"status": null` keeps null, while one without the key shows
    // "unfinished".
    bool has_status = record.is_object() && record.contains("status");
    // ordered_json keeps the order of insertion, so the order of these assignments is the key
    // order of the output.
    Json row = Json::object();
    row["report"] = std::string(report);
    row["binding"] = std::string(binding);
    row["run_id"] = run_id;
    row["current"] = current;
    row["status"] = has_status ? status : Json("unfinished");
    row["started_at"] = member_or_null(record, "started_at");
    row["scheduled_at"] = member_or_null(record, "scheduled_at");
    row["duration_ms"] = member_or_null(record, "duration_ms");
    row["error"] = member_or_null(record, "error");
    row["path"] = std::move(path);
    return row;
}

}  // namespace

std::vector<std::string> history_bindings(const fs::path& report_folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(report_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code entry_error;
        // Each directory counts, even one without a `runs` folder; binding_history then gives it
        // no rows.
        if (!entry->is_directory(entry_error) || entry_error) continue;
        names.push_back(entry_name_text(entry->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

BindingHistory binding_history(const fs::path& project_folder, std::string_view report,
                               const fs::path& report_folder, std::string_view binding, bool latest) {
    const fs::path folder = report_folder / binding;
    const std::optional<std::string> current = read_current_run(folder);
    std::vector<std::string> runs = list_runs(folder);
    // list_runs gives ascending names, so reversing them puts the newest first.
    std::reverse(runs.begin(), runs.end());
    // With no valid `current`, the empty optional differs from every name, so all runs are erased
    // and `latest` yields no rows.
    if (latest) std::erase_if(runs, [&](const std::string& run) { return run != current; });

    // The holder is read even when there are no runs, so a lock taken before the first run folder
    // exists still shows.
    BindingHistory history{std::string(binding), {}, read_lock_holder(folder)};
    for (const std::string& run : runs) {
        const fs::path run_folder = runs_dir(folder, run);
        history.rows.push_back(history_row(report, binding, run, run == current, read_record(run_folder),
                                           relative_slash_path(project_folder, run_folder)));
    }
    return history;
}

}  // namespace kiv
