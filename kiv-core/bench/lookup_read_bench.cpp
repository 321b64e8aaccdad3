// lookup-read-bench FILE [--typed]: reads one lookup file into its typed table, as the
// renderer does on a lookup's first use, and prints one JSON line: the rows and columns read,
// the best wall time of five reads and the process's peak resident memory. With --typed the
// columns of compare_lookup_readers.py's data are declared with their types; without, every
// column is read as a string.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "kiv-core/src/lookups/load_lookup_file.h"

namespace {

// The process's peak resident memory (VmHWM), which exec starts afresh, unlike the
// getrusage figure that inherits the parent's.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lookup-read-bench FILE [--typed]\n");
        return 2;
    }
    kiv::Lookup lookup;
    lookup.file = std::filesystem::absolute(argv[1]);
    if (argc > 2 && std::string_view(argv[2]) == "--typed") {
        using enum kiv::LookupColumnType;
        lookup.columns = {{"id", integer},  {"quantity", integer}, {"price", number},
                          {"rate", number}, {"active", boolean},   {"day", date}};
    }
    double best = 1e300;
    std::size_t rows = 0;
    std::size_t columns = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto table = kiv::load_lookup_file("/", lookup);
        const auto end = std::chrono::steady_clock::now();
        if (!table) {
            std::fprintf(stderr, "%s\n", table.error().message.c_str());
            return 1;
        }
        rows = table->rows.size();
        columns = table->columns.size();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::printf("{\"rows\": %zu, \"columns\": %zu, \"ms\": %.1f, \"peak_kib\": %ld}\n", rows, columns, best,
                peak_kib());
    return 0;
}
