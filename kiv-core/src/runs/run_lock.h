#pragma once
// The run lock of a Binding: the file `lock` in the Binding folder, holding the `Holder` of the
// run that works there, so two runs of one report and Set never write the folder at once. A lock
// whose process died on this host is taken over; one of a live process, or of another host, is
// respected.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "kiv-core/src/runs/holder.h"
#include "kiv-core/src/runs/run_id.h"
#include "lib/os/atomic_write.h"

namespace kiv {

// The lock as its run holds it; dropping it releases the lock.
class RunLock {
  public:
    RunLock(std::filesystem::path lock_path, std::string run_id, std::optional<Holder> replaced)
        : lock_path_(std::move(lock_path)), run_id_(std::move(run_id)), replaced_(std::move(replaced)) {}
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    const std::filesystem::path& lock_path() const { return lock_path_; }
    const std::string& run_id() const { return run_id_; }
    // The holder of the stale lock that this run took over, if it did.
    const std::optional<Holder>& replaced() const { return replaced_; }

    // The lock now names another identifier of the same run (see create_run_folder).
    void renamed(std::string run_id) { run_id_ = std::move(run_id); }

  private:
    friend void release_run_lock(RunLock& lock);

    std::filesystem::path lock_path_;  // empty once released
    std::string run_id_;
    std::optional<Holder> replaced_;
};

struct LockAcquired {
    RunLock lock;
};
// Another run holds the lock: a live process on this host, or any process on another.
struct LockHeld {
    Holder holder;
};
// A lock file exists whose content is no Holder.
struct LockUnreadable {
    std::filesystem::path lock_path;
};
using LockOutcome = std::variant<LockAcquired, LockHeld, LockUnreadable>;

// `<binding folder>/lock`
std::filesystem::path lock_file_path(const std::filesystem::path& binding_folder);

// A lock lives as long as its run and names that run's process, which a crash of the machine ends
// whatever the file says, so writing the lock doesn't wait for the disk. After such a crash the
// lock is gone, or names a process that is gone and is taken over, or (emptied by the crash)
// reads as unreadable and is removed with `kiv unlock`, as the lock of a crashed host is.
inline constexpr os::Durability lock_durability = os::Durability::recomputable;

// Creates the Binding folder when missing and the lock for run `run_id` that started at `start`.
// The lock file appears with its whole record or not at all. A stale lock of this host is taken
// over in two attempts at most; the takeover is serialised among this host's processes, so two
// of them never both replace one stale holder.
std::expected<LockOutcome, os::IoError> acquire_run_lock(const std::filesystem::path& binding_folder,
                                                         std::string_view run_id, RunInstant start);

// Whether the run a lock names may still be going on: its process on this host still runs, or it
// is of another host, whose processes can't be asked. Only a lock of neither is stale.
bool holder_may_be_running(const Holder& holder);

// Removes the lock file when it still names the lock's run; never fails. Called when dropped.
void release_run_lock(RunLock& lock);

// The Holder in the lock file; none when there is none, it can't be read or isn't a Holder.
std::optional<Holder> read_lock_holder(const std::filesystem::path& binding_folder);

// Removes the lock file, whatever it holds, and returns the Holder it held (none when there was no
// lock or it was unreadable).
std::expected<std::optional<Holder>, os::IoError> remove_run_lock(
    const std::filesystem::path& binding_folder);

}  // namespace kiv
