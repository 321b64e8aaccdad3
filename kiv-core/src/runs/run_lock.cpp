/*
 * Keeps one run at a time in a Binding folder by way of a lock file that names its holder.
 * acquire_run_lock tries to create the file; when one is already there it reads the holder and
 * either reports it or, if the holder is stale, hands over to take_over. The steps that remove a
 * lock file (take_over, release_run_lock and remove_run_lock) do so under the folder lock, so what
 * they read is still what they delete. A RunLock carries the path and run identifier that
 * release_run_lock needs later.
 */
#include "kiv-core/src/runs/run_lock.h"

#include <system_error>

#include "kiv-core/src/runs/host_name.h"
#include "lib/os/folder_lock.h"
#include "lib/os/process.h"
#include "lib/os/read_file.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// The lock file's text; the error when it can't be read (gone, not UTF-8, any other failure).
std::expected<std::string, os::IoError> read_lock_text(const fs::path& lock_path) {
    auto text = os::read_whole_file(lock_path);
    if (!text) return std::unexpected(text.error());
    // Bad text must not look like a missing file, which acquire_run_lock answers by trying again,
    // so it gets an error code that is_gone doesn't match.
    if (!text::is_valid_utf8(*text)) {
        return std::unexpected(os::IoError{std::make_error_code(std::errc::illegal_byte_sequence),
                                           "stream did not contain valid UTF-8"});
    }
    return std::move(*text);
}

bool is_gone(const os::IoError& error) { return error.code == std::errc::no_such_file_or_directory; }

// try_again means the lock file changed or couldn't be replaced meanwhile, so the caller must
// start again from the create.
enum class Takeover : std::uint8_t { acquired, try_again };

// Under the folder lock: the file must still hold the text judged stale, so a lock that another
// process has just created in its place is never removed.
std::expected<Takeover, os::IoError> take_over(const fs::path& binding_folder, const std::string& stale_text,
                                               const std::string& text) {
    auto guard = os::lock_folder(binding_folder);
    fs::path lock_path = lock_file_path(binding_folder);
    auto now = read_lock_text(lock_path);
    if (now) {
        // Between the caller's read and this folder lock, another process may have finished its
        // own takeover. Its fresh record differs from the stale text and must stay.
        if (*now != stale_text) return Takeover::try_again;
        std::error_code removed;
        if (!fs::remove(lock_path, removed)) return Takeover::try_again;
    } else if (!is_gone(now.error())) {
        return Takeover::try_again;
    }
    // Even under the folder lock this create can lose, because the first create in
    // acquire_run_lock doesn't take that lock and may slip in after the removal.
    auto published = os::create_whole_file(lock_path, text, lock_durability);
    if (!published) return std::unexpected(published.error());
    return *published == os::CreateOutcome::created ? Takeover::acquired : Takeover::try_again;
}

// A lock file that vanishes between the failed create and the read was released meanwhile: the
// create is tried again, within this bound.
constexpr int max_vanished_locks = 64;

}  // namespace

// Emptying the source's path makes its destructor do nothing; otherwise the moved-from object
// would release the lock that this one now holds.
RunLock::RunLock(RunLock&& other) noexcept
    : lock_path_(std::exchange(other.lock_path_, {})),
      run_id_(std::move(other.run_id_)),
      replaced_(std::move(other.replaced_)) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released first, while its path and identifier are still here to
        // find and recognise its file.
        release_run_lock(*this);
        lock_path_ = std::exchange(other.lock_path_, {});
        run_id_ = std::move(other.run_id_);
        replaced_ = std::move(other.replaced_);
    }
    return *this;
}

RunLock::~RunLock() { release_run_lock(*this); }

fs::path lock_file_path(const fs::path& binding_folder) { return binding_folder / "lock"; }

bool holder_may_be_running(const Holder& holder) {
    // The host is compared first, since a process number from another host says nothing about
    // processes here.
    return holder.host != run_host_name() || os::process_running(holder.pid);
}

std::expected<LockOutcome, os::IoError> acquire_run_lock(const fs::path& binding_folder,
                                                         std::string_view run_id, RunInstant start) {
    std::error_code made;
    fs::create_directories(binding_folder, made);
    if (made) return std::unexpected(os::io_error(made));
    const std::string host = run_host_name();
    Holder ours{std::string(run_id), host, static_cast<std::uint32_t>(os::current_process_id()),
                dates::timestamp_seconds(start)};
    const std::string text = holder_text(ours);
    const fs::path lock_path = lock_file_path(binding_folder);

    // Only takeovers count as attempts; vanished locks have their own bound. With 64 allowed, the
    // 65th vanished lock returns the read error.
    int attempts = 0;
    int vanished = 0;
    while (attempts < 2) {
        // The record appears whole or not at all, so a contender never reads a partial lock.
        auto published = os::create_whole_file(lock_path, text, lock_durability);
        if (!published) return std::unexpected(published.error());
        if (*published == os::CreateOutcome::created)
            return LockAcquired{RunLock(lock_path, std::string(run_id), std::nullopt)};
        auto found = read_lock_text(lock_path);
        if (!found) {
            if (is_gone(found.error()) && ++vanished <= max_vanished_locks) continue;
            return std::unexpected(found.error());
        }
        auto holder = parse_holder(*found);
        if (!holder) return LockUnreadable{lock_path};
        // This check must come before the takeover: from here on the holder is known to be a dead
        // process of this host.
        if (holder_may_be_running(*holder)) return LockHeld{*holder};
        ++attempts;
        auto taken = take_over(binding_folder, *found, text);
        if (!taken) return std::unexpected(taken.error());
        // The stale holder goes into the RunLock, so the caller can tell a takeover from a plain
        // acquisition.
        if (*taken == Takeover::acquired)
            return LockAcquired{RunLock(lock_path, std::string(run_id), *holder)};
    }
    return std::unexpected(os::IoError{std::make_error_code(std::errc::resource_unavailable_try_again),
                                       "another run took the lock at the same moment"});
}

void release_run_lock(RunLock& lock) {
    if (lock.lock_path_.empty()) return;
    // The path is cleared before anything can fail, so a second call, or the destructor after an
    // explicit release, returns at once.
    fs::path lock_path = std::exchange(lock.lock_path_, {});
    auto guard = os::lock_folder(lock_path.parent_path());
    auto text = read_lock_text(lock_path);
    if (!text) return;
    auto holder = parse_holder(*text);
    // The file may by now belong to another run, for instance after remove_run_lock and a new
    // acquisition, so only a record with this run's identifier is removed.
    if (!holder || holder->run_id != lock.run_id_) return;
    std::error_code ignored;
    fs::remove(lock_path, ignored);
}

std::optional<Holder> read_lock_holder(const fs::path& binding_folder) {
    auto text = read_lock_text(lock_file_path(binding_folder));
    if (!text) return std::nullopt;
    return parse_holder(*text);
}

std::expected<std::optional<Holder>, os::IoError> remove_run_lock(const fs::path& binding_folder) {
    auto guard = os::lock_folder(binding_folder);
    // Read under the same folder lock as the removal, so a takeover can't swap the record in
    // between and the Holder returned is the one deleted.
    std::optional<Holder> holder = read_lock_holder(binding_folder);
    std::error_code error;
    fs::remove(lock_file_path(binding_folder), error);
    if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(os::io_error(error));
    return holder;
}

}  // namespace kiv
