/*
 * Puts one local file at a destination through the target's operations, in at most `retries` + 1
 * attempts. Each attempt either writes straight to the final name or uploads under a temporary
 * name and renames; both ways share one loop that walks the candidate names. Errors travel up as
 * values: an already-exists error can move that loop on to the next number, a transient one makes
 * deliver_with_retries reset the target, wait and start again from the plain name, and anything
 * else ends the delivery with a message.
 */
#include "kiv-protocol/src/delivery/delivery.h"

#include <cmath>

#include <fmt/format.h>

#include "kiv-protocol/src/delivery/info_log.h"
#include "lib/os/atomic_write.h"

namespace kiv {

namespace {

// Counts the plain name too, so the numbers in use are 2 to 1000: sales.xls, sales_2.xls, up to
// sales_1000.xls.
constexpr std::uint32_t numbered_candidates = 1000;
// How many taken temporary names an upload passes over before it gives up.
constexpr std::uint32_t temp_name_tries = 100;

struct NameParts {
    std::string_view folder;  // with its separator; empty when there is none
    std::string_view file;
};

// Cuts after the last separator of either kind, so folder and file joined give the name back:
// out/sales.xls becomes "out/" and "sales.xls". Both views point into the caller's text and must
// not outlive it.
NameParts split_name(std::string_view name) {
    std::size_t separator = name.find_last_of("/\\");
    if (separator == std::string_view::npos) return {{}, name};
    return {name.substr(0, separator + 1), name.substr(separator + 1)};
}

std::string_view trim_trailing_separators(std::string_view text) {
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    return text;
}

// ".{file}.{pid}.{code}.kiv-part" in the temporary folder: a name that no other process, and no
// other delivery of this one, chooses at the same time.
std::string temp_name(std::string_view requested, const std::optional<std::string>& temp_dir) {
    return delivery_temp_folder(requested, temp_dir) +
           os::unique_temp_name(split_name(requested).file, delivery_temp_suffix);
}

std::uint32_t clock_jitter() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Before 1970 the remainder below would be negative, and the cast to unsigned would turn it
    // into a huge jitter instead of 0 to 999.
    if (since_epoch.count() < 0) return 0;
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return static_cast<std::uint32_t>(nanoseconds % 1'000'000'000 % 1000);
}

// One attempt, with nothing carried over to the next. It keeps references and a view, not copies,
// so the target, the path, the options and the requested name must outlive it.
class Attempt {
  public:
    Attempt(DeliveryTarget& target, const std::filesystem::path& local_file, std::string_view requested,
            const DeliveryOptions& options)
        : target_(target),
          local_file_(local_file),
          requested_(requested),
          options_(options),
          candidates_(options.if_exists == IfExists::number ? numbered_candidates : 1) {}

    std::expected<std::string, DeliveryError> run() {
        DeliveryCapabilities capabilities = target_.capabilities();
        // A target whose own write is atomic needs no temporary file, so it is written to directly
        // even when `atomic` is set.
        if (!options_.atomic || capabilities.has(DeliveryCapabilities::atomic_write))
            return direct(capabilities);
        return upload_and_rename(capabilities);
    }

  private:
    // Tries each candidate with `place`, moving on only when the name is taken.
    template <typename Place>
    std::expected<std::string, DeliveryError> first_free(Place place) {
        // With sales.xls and sales_2.xls taken, k = 3 stores and returns sales_3.xls. An error
        // other than a taken name ends the walk at once, and the last candidate's error is
        // returned unchanged.
        for (std::uint32_t k = 1;; ++k) {
            std::string candidate = numbered_file_name(requested_, k);
            DeliveryStep placed = place(candidate);
            if (placed) return candidate;
            bool taken = placed.error().kind == DeliveryError::Kind::already_exists;
            if (!taken || k == candidates_) return std::unexpected(placed.error());
        }
    }

    // `exists` first, for targets that can't refuse an existing name themselves.
    DeliveryStep unless_exists(std::string_view candidate, const std::function<DeliveryStep()>& step) {
        // A failed check is passed on without running the step. A name found here gives the same
        // error kind as a target that refuses it, so first_free treats both alike.
        auto exists = target_.exists(candidate);
        if (!exists) return std::unexpected(exists.error());
        if (*exists) return std::unexpected(DeliveryError::already_exists());
        return step();
    }

    std::expected<std::string, DeliveryError> direct(DeliveryCapabilities capabilities) {
        bool overwrite = options_.if_exists == IfExists::overwrite;
        return first_free([&](const std::string& candidate) -> DeliveryStep {
            // Without overwriting, this branch is reached only when the target declares
            // exclusive_write, so `exclusive` is never asked of a target that lacks it.
            if (overwrite || capabilities.has(DeliveryCapabilities::exclusive_write)) {
                return target_.write(local_file_, candidate, !overwrite);
            }
            return unless_exists(candidate, [&] { return target_.write(local_file_, candidate, false); });
        });
    }

    // The temporary file is created exclusively, so whatever someone else put at its name (a file,
    // a link, a fifo) is never written through or removed: that name is passed over.
    std::expected<std::string, DeliveryError> upload() {
        for (std::uint32_t tried = 0; tried < temp_name_tries; ++tried) {
            std::string temp = temp_name(requested_, options_.temp_dir);
            DeliveryStep uploaded = target_.write(local_file_, temp, true);
            if (uploaded) return temp;
            // A failed write may leave part of the file behind, so the name is removed; the result
            // of that is dropped because the upload's error is the one to report.
            if (uploaded.error().kind != DeliveryError::Kind::already_exists) {
                (void)target_.remove(temp);
                return std::unexpected(uploaded.error());
            }
        }
        // The failed kind keeps this from being retried, and from being reported as if the
        // requested name itself were taken.
        return std::unexpected(DeliveryError::failed(
            fmt::format("can't write a temporary file for {}: {} names in a row were taken", requested_,
                        temp_name_tries)));
    }

    // Uploads once and then tries the candidates by renaming alone, so a taken name costs another
    // rename and not another transfer.
    std::expected<std::string, DeliveryError> upload_and_rename(DeliveryCapabilities capabilities) {
        auto uploaded = upload();
        if (!uploaded) return std::unexpected(uploaded.error());
        const std::string& temp = *uploaded;
        bool overwrite = options_.if_exists == IfExists::overwrite;
        auto stored = first_free([&](const std::string& candidate) -> DeliveryStep {
            if (overwrite || capabilities.has(DeliveryCapabilities::exclusive_rename)) {
                return target_.rename(temp, candidate, overwrite);
            }
            return unless_exists(candidate, [&] { return target_.rename(temp, candidate, false); });
        });
        // No candidate accepted the temporary file, and a later attempt uploads under a new name,
        // so this one would stay behind. The rename's error is still what the caller gets.
        if (!stored) (void)target_.remove(temp);
        return stored;
    }

    DeliveryTarget& target_;
    const std::filesystem::path& local_file_;
    std::string_view requested_;
    const DeliveryOptions& options_;
    // Must be at least 1: first_free starts at k = 1 and stops on equality, so it would step past
    // 0.
    std::uint32_t candidates_;
};

std::string failure_message(const DeliveryError& error, std::string_view requested,
                            const DeliveryOptions& options, std::uint32_t attempt) {
    if (error.kind == DeliveryError::Kind::already_exists) {
        switch (options.if_exists) {
            case IfExists::error:
                return fmt::format("{} already exists (`if_exists: error`)", requested);
            case IfExists::number:
                return fmt::format("{} and every numbered name up to {} already exist (`if_exists: number`)",
                                   requested, numbered_file_name(requested, numbered_candidates));
            // No existence check runs when overwriting, so this error can only come from the
            // target's own write or rename.
            case IfExists::overwrite:
                return fmt::format("{} already exists and the destination refused to replace it", requested);
        }
    }
    if (attempt > 1) return fmt::format("{} (after {} tries)", error.text(), attempt);
    return error.text();
}

}  // namespace

std::string delivery_temp_folder(std::string_view requested, const std::optional<std::string>& temp_dir) {
    NameParts parts = split_name(requested);
    if (!temp_dir) return std::string(parts.folder);
    // Trimming first leaves exactly one slash at the end: for out/sales.xls, "tmp/" gives
    // "out/tmp/". A bare "/" is trimmed to nothing and gets its slash back below.
    std::string_view folder = trim_trailing_separators(*temp_dir);
    // is_absolute follows the rules of the platform this runs on, and on Windows "/tmp" is not
    // absolute for want of a drive, so a leading slash is tested separately.
    if (temp_dir->starts_with('/') || std::filesystem::path(*temp_dir).is_absolute())
        return fmt::format("{}/", folder);
    return fmt::format("{}{}/", parts.folder, folder);
}

std::string DeliveryError::text() const {
    if (kind == Kind::already_exists) return "a file is already there";
    return message;
}

std::string numbered_file_name(std::string_view name, std::uint32_t number) {
    if (number == 1) return std::string(name);
    NameParts parts = split_name(name);
    // Only the file part is searched, so v1.2/data becomes v1.2/data_2. The last dot counts
    // (a.tar.gz gives a.tar_2.gz), and a leading dot belongs to the stem (.env gives .env_2).
    std::size_t dot = parts.file.rfind('.');
    bool has_extension = dot != std::string_view::npos && dot != 0;
    std::string_view stem = has_extension ? parts.file.substr(0, dot) : parts.file;
    std::string_view extension = has_extension ? parts.file.substr(dot) : std::string_view();
    return fmt::format("{}{}_{}{}", parts.folder, stem, number, extension);
}

std::chrono::nanoseconds retry_wait(std::uint32_t attempt, std::uint32_t jitter) {
    // Attempt 3 with jitter 500 waits 16 x 1.0 = 16 s. For very high attempts the power becomes
    // infinite, which saturating_seconds turns into the largest duration.
    double seconds = std::pow(4.0, static_cast<double>(attempt) - 1) * (0.75 + jitter / 2000.0);
    return saturating_seconds(seconds);
}

DeliveryOutcome deliver_with_retries(DeliveryTarget& target, const std::filesystem::path& local_file,
                                     std::string_view requested_name, const DeliveryOptions& options,
                                     const Sleeper& sleeper) {
    for (std::uint32_t attempt = 1;; ++attempt) {
        auto stored = Attempt(target, local_file, requested_name, options).run();
        if (stored) return DeliveryDone{std::move(*stored), attempt};
        const DeliveryError& error = stored.error();
        // With `retries` 0 the first failure is final; with 2, attempts 1 and 2 may be followed by
        // another and attempt 3 may not.
        if (error.kind != DeliveryError::Kind::transient || attempt > options.retries) {
            return DeliveryFailure{failure_message(error, requested_name, options, attempt), attempt,
                                   error.kind == DeliveryError::Kind::already_exists};
        }
        // A wait given by the target replaces the computed one entirely, jitter included.
        std::chrono::nanoseconds wait = error.retry_after.value_or(retry_wait(attempt, clock_jitter()));
        // Asking first spares the formatting when nobody listens. The logged wait is cut to whole
        // seconds, so 0.9 s shows as 0s, and the total is widened to 64 bits so that the largest
        // `retries` plus 1 doesn't wrap to 0.
        if (info_enabled()) {
            emit_info(
                "kiv_protocol::delivery",
                fmt::format("{}: {}; trying again in {}s (attempt {} of {})", requested_name, error.text(),
                            std::chrono::duration_cast<std::chrono::seconds>(wait).count(), attempt + 1,
                            static_cast<std::uint64_t>(options.retries) + 1));
        }
        target.reset();
        sleeper(wait);
    }
}

}  // namespace kiv
