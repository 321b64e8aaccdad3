#include "kiv-core/src/runs/run_id.h"

#include <mutex>
#include <set>

#include "lib/os/process.h"

namespace kiv {

namespace chrono = std::chrono;

namespace {

std::uint32_t clock_nanoseconds() {
    auto since_epoch = chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return static_cast<std::uint32_t>(chrono::duration_cast<chrono::nanoseconds>(since_epoch).count() %
                                      1'000'000'000);
}

bool is_time_text(std::string_view text) {
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') return false;
    for (std::size_t i = 0; i < 15; ++i) {
        if (i == 8) continue;
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The identifiers this process handed out, so two calls in one second never give the same one
// (only the low 20 bits of the clock's nanoseconds tell them apart otherwise).
struct IssuedIds {
    std::mutex mutex;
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
    auto pid_part = static_cast<std::uint32_t>(os::current_process_id()) * 0x9E3779B1u;
    IssuedIds& issued = issued_ids();
    std::lock_guard lock(issued.mutex);
    if (issued.second != time) {
        issued.second = time;
        issued.suffixes.clear();
    }
    std::string suffix = run_id_suffix(pid_part ^ clock_nanoseconds());
    // The clock moves on between draws; a suffix space of 2^20 leaves room for any run count.
    for (std::uint32_t bump = 1; issued.suffixes.contains(suffix) && bump < (1u << 20); ++bump)
        suffix = run_id_suffix(pid_part ^ (clock_nanoseconds() + bump));
    issued.suffixes.insert(suffix);
    return time + "-" + suffix;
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
