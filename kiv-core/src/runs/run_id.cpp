#include "kiv-core/src/runs/run_id.h"

#include <mutex>
#include <random>
#include <set>

namespace kiv {

namespace {

bool is_time_text(std::string_view text) {
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') return false;
    for (std::size_t i = 0; i < 15; ++i) {
        if (i == 8) continue;
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The identifiers this process handed out in the current second, so that two of its calls never give
// the same one; between processes the suffixes are drawn from the system's random source, which
// (unlike a clock) differs between processes started at the same moment.
struct IssuedIds {
    std::mutex mutex;
    std::random_device random;
    std::string second;
    std::set<std::string> suffixes;
};

IssuedIds& issued_ids() {
    static IssuedIds issued;
    return issued;
}

}  // namespace

std::string run_id_suffix(std::uint32_t v) {
    std::string suffix;
    for (int i = 0; i < 4; ++i) {
        suffix += run_id_alphabet[v & 31u];
        v >>= 5;
    }
    return suffix;
}

std::string new_run_id(RunInstant start) {
    std::string time = dates::basic_timestamp_seconds(start);
    IssuedIds& issued = issued_ids();
    std::lock_guard lock(issued.mutex);
    if (issued.second != time) {
        issued.second = time;
        issued.suffixes.clear();
    }
    // A suffix space of 2^19 leaves room for any number of runs one process starts in a second.
    // The first character is one of a to p, so a later run of the same Binding in the same second
    // always finds identifiers above it (next_run_id).
    auto draw = [&] { return run_id_suffix(issued.random() & ~16u); };
    std::string suffix = draw();
    while (issued.suffixes.contains(suffix)) suffix = draw();
    issued.suffixes.insert(suffix);
    return time + "-" + suffix;
}

std::optional<std::string> next_run_id(std::string_view id) {
    // The alphabet in byte order: its digits sort before its letters.
    constexpr std::string_view ascending = "234567abcdefghijklmnopqrstuvwxyz";
    std::string next(id);
    for (std::size_t i = run_id_size; i-- > run_id_size - 4;) {
        std::size_t rank = ascending.find(next[i]);
        if (rank + 1 < ascending.size()) {
            next[i] = ascending[rank + 1];
            return next;
        }
        next[i] = ascending.front();
    }
    return std::nullopt;
}

bool is_run_id(std::string_view name) {
    if (name.size() == legacy_run_id_size)
        return is_time_text(name.substr(0, 16)) && name.substr(16) == "-legacy";
    if (name.size() != run_id_size || !is_time_text(name.substr(0, 16)) || name[16] != '-') return false;
    for (char c : name.substr(17)) {
        if (run_id_alphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace kiv
