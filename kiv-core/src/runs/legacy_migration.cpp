/*
 * Moves the loose files of an earlier run into a run folder under `runs/`, so that listing and
 * pruning treat them like any other run. The presence of the record decides whether there is
 * anything to do; its write time gives the folder name, and its move comes last. An error stops
 * the work at once and leaves the entries already moved where they are.
 */
#include "kiv-core/src/runs/legacy_migration.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "kiv-core/src/runs/run_folders.h"

namespace kiv {

namespace fs = std::filesystem;
namespace chrono = std::chrono;

namespace {

constexpr std::string_view legacy_record = "run_results.json";

os::IoError io_error(const std::error_code& error, std::string message) {
    return os::IoError{error, std::move(message)};
}

RunInstant legacy_time(const fs::path& record, RunInstant start) {
    // The upper limit of the result, and the answer when the write time can't be read. With a
    // start at 12:00:05, a record written at 11:30:00 gives 11:30:00, while one written at
    // 12:00:05 gives 12:00:04.
    RunInstant latest = start - chrono::seconds(1);
    std::error_code error;
    auto written = fs::last_write_time(record, error);
    if (error) return latest;
    auto written_utc = chrono::time_point_cast<RunInstant::duration>(chrono::file_clock::to_sys(written));
    return std::min(written_utc, latest);
}

// The kept entries, the record last.
std::vector<fs::path> leftover_entries(const fs::path& binding_folder) {
    // Collected in full before anything is moved, so the renames don't disturb a folder that is
    // still being listed.
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(binding_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (skip_run_bookkeeping(entry->path())) entries.push_back(entry->path());
    }
    // The record marks unfinished work: were it moved earlier and a later move failed, the next
    // call would find no record and leave the rest lying there.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const fs::path& entry) { return entry.filename() != legacy_record; });
    return entries;
}

}  // namespace

// True selects the entry for moving: `kiv.log` gives true, `lock` gives false. `runs` has to stay
// because the destination lies inside it.
bool skip_run_bookkeeping(const fs::path& entry) {
    std::string name = entry_name_text(entry.filename());
    if (name == "lock" || name == "runs" || name == "current") return false;
    return !is_temporary_name(name);
}

std::expected<std::optional<std::string>, os::IoError> migrate_legacy_results(const fs::path& binding_folder,
                                                                              RunInstant start) {
    fs::path record = binding_folder / legacy_record;
    std::error_code error;
    // The link itself is looked at, so a `run_results.json` that is a link, a folder or missing
    // means no migration.
    if (fs::symlink_status(record, error).type() != fs::file_type::regular) return std::nullopt;
    std::vector<fs::path> entries = leftover_entries(binding_folder);
    if (entries.empty()) return std::nullopt;

    // An unmoved record keeps its write time, so when that time decides the name, a repeated call
    // reaches the same folder and adds the remaining entries.
    std::string name = dates::basic_timestamp_seconds(legacy_time(record, start)) + "-legacy";
    fs::path folder = runs_dir(binding_folder, name);
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(io_error(error, "can't create " + folder.string() + ": " + error.message()));
    for (const fs::path& entry : entries) {
        fs::path destination = folder / entry.filename();
        // A file of the same name already there is never replaced.
        if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) {
            // Reached for a dangling link and for an unreadable status too, since only a clear
            // "not found" lets the rename go ahead.
            std::error_code exists = std::make_error_code(std::errc::file_exists);
            return std::unexpected(io_error(
                exists, "can't move " + entry.string() + ": " + destination.string() + " already exists"));
        }
        fs::rename(entry, destination, error);
        if (error)
            return std::unexpected(io_error(error, "can't move " + entry.string() + ": " + error.message()));
    }
    // Also true when `current` is damaged or names a run folder that doesn't exist; a valid one is
    // left alone.
    if (!read_current_run(binding_folder)) {
        if (auto written = write_current_run(binding_folder, name); !written)
            return std::unexpected(written.error());
    }
    return name;
}

}  // namespace kiv
