// A large result streamed into a spool file, beside the sqlite3 shell exporting the same query
// as CSV in the same run: rows per second and peak memory of each side.
//
//   KIV_BENCH_ROWS   rows of the query (10,000,000)
//   KIV_BENCH_DIR    where the database, the spool file and the CSV go (the temporary folder)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/rendered_statement.h"
#include "kiv-core/src/binding/statement_execution.h"
#include "kiv-core/src/project/profiles.h"
#include "kiv-core/src/run/run_request.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Only an unset variable gives the default. A set one is read up to its first character that isn't
// a digit, so "5000x" asks for 5,000 rows.
std::uint64_t rows_wanted() {
    const char* text = std::getenv("KIV_BENCH_ROWS");
    return text ? std::strtoull(text, nullptr, 10) : 10'000'000;
}

// The rows are computed by the recursive query and no table is read, so bench.db needs no
// contents. The LIMIT inside the recursive part is what ends it. With 1,001 rows the last one is
// 1001, 250.25, 'customer 1'.
std::string query(std::uint64_t rows) {
    return fmt::format(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT {}) "
        "SELECT x AS id, x * 0.25 AS amount, 'customer ' || (x % 1000) AS name FROM c",
        rows);
}

double megabytes(long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; }

struct Measured {
    double seconds = 0;
    std::uint64_t rows = 0;
    long peak_kb = 0;        // the process itself
    long child_peak_kb = 0;  // its plugin, for kiv
    std::uintmax_t bytes = 0;
};

// Assembles by hand the parts a statement needs to run: a profile with one sqlite target, a
// resolver, a request, a context and a pool. Only execute_queries is timed. A failed query ends
// the process with status 1, so no figures are printed for it.
Measured run_kiv(const fs::path& folder, std::uint64_t rows) {
    kiv::Profiles profiles;
    kiv::Profile profile;
    profile.targets["dev"] = kiv::ProfileTarget{"sqlite", {{"path", (folder / "bench.db").string()}}};
    profiles.connections["db"] = profile;
    auto resolver = std::make_shared<kiv::ConnectionResolver>();
    // The resolver keeps a bare pointer. `profiles` is declared before the resolver, the state and
    // the pool, so it is destroyed after them.
    resolver->profiles = &profiles;
    // Whatever plugin is asked for, the answer is the executable fixed at build time, so no
    // installed plugin is searched for.
    resolver->find_plugin = [](const kiv::PluginId& id) -> base::Result<kiv::PluginExecutable> {
        return kiv::PluginExecutable{SQLITE_PLUGIN_EXECUTABLE, id};
    };
    resolver->render_settings =
        [](const kiv::ConnectionEntry& entry) -> base::Result<nlohmann::ordered_json> {
        return entry.settings;
    };

    kiv::RunRequest request;
    kiv::BindingContext context;
    kiv::BindingState state(context);
    // The receiving end is never read here, but it stays alive until the function returns, as long
    // as the sink made from the sender.
    auto [sender, receiver] = kiv::make_event_channel();
    context.sink = kiv::RunEventSink{std::move(sender), std::make_shared<kiv::EventBuffer>()};
    context.request = &request;
    context.run_folder = folder / "run";
    fs::create_directories(kiv::spool_folder(state));
    state.pool = std::make_shared<kiv::ConnectionPool>();
    state.pool->resolver = resolver;
    state.pool->project_folder = folder;

    kiv::RenderedStatement statement;
    statement.query = "bench";
    statement.connection = "db";
    statement.file = "bench.sql";
    statement.sql = query(rows);
    statement.makes_tab = true;

    // Resolved before the clock starts, so this call is not part of the measured seconds.
    auto connection = kiv::resolve_connection(*state.pool, "db");
    auto started = Clock::now();
    auto ran = kiv::execute_queries(state, **connection, 0, statement);
    Measured measured;
    measured.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!ran) {
        std::fprintf(stderr, "kiv: %s\n", ran.error().message.c_str());
        std::exit(1);
    }
    measured.rows = state.result_sets.at(0).rows;
    measured.bytes = fs::file_size(state.result_sets.at(0).spool_path);
    // The sessions are closed before usage is read, because RUSAGE_CHILDREN counts only children
    // that have ended and been waited for. A plugin still running would be left out of
    // child_peak_kb.
    kiv::close_sessions(*state.pool);
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    measured.peak_kb = self.ru_maxrss;
    measured.child_peak_kb = children.ru_maxrss;
    return measured;
}

// Runs the shell as a child process with its output going to a file. The seconds run from before
// the fork until the child has ended, so they include starting the shell.
Measured run_sqlite3(const fs::path& folder, std::uint64_t rows) {
    auto csv = folder / "export.csv";
    auto started = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Descriptor 1 stays open across exec, so the shell writes straight into the CSV and no
        // row passes through this process.
        std::freopen(csv.c_str(), "w", stdout);
        auto sql = query(rows);
        auto db = (folder / "bench.db").string();
        execlp("sqlite3", "sqlite3", "-csv", "-header", db.c_str(), sql.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails, for example with no sqlite3 on the PATH. _exit skips the
        // exit handlers and stdio buffers copied from the parent, and the parent sees 127 as a
        // failure.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would mix in the plugin that
    // ran before it.
    wait4(pid, &status, 0, &usage);
    Measured measured;
    measured.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sqlite3 failed\n");
        std::exit(1);
    }
    // The requested count, not a count of the lines in the CSV.
    measured.rows = rows;
    measured.peak_kb = usage.ru_maxrss;
    measured.bytes = fs::file_size(csv);
    return measured;
}

void print(const char* name, const Measured& m) {
    std::printf("%-22s %12llu rows %8.2f s %12.0f rows/s %9.1f MB peak %9.1f MB written", name,
                static_cast<unsigned long long>(m.rows), m.seconds, static_cast<double>(m.rows) / m.seconds,
                megabytes(m.peak_kb), static_cast<double>(m.bytes) / (1024.0 * 1024.0));
    if (m.child_peak_kb) std::printf("  (plugin %.1f MB peak)", megabytes(m.child_peak_kb));
    std::printf("\n");
}

}  // namespace

int main() {
    const char* dir = std::getenv("KIV_BENCH_DIR");
    std::string pattern =
        ((dir ? fs::path(dir) : fs::temp_directory_path()) / "kiv-spool-bench-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, which is why `pattern` is a writable
    // string and not a temporary.
    fs::path folder = ::mkdtemp(pattern.data());
    auto rows = rows_wanted();
    // kiv goes first: the peak of RUSAGE_CHILDREN is that of the largest child so far, so an
    // earlier sqlite3 could hide the plugin's.
    auto kiv_side = run_kiv(folder, rows);
    auto shell_side = run_sqlite3(folder, rows);
    print("kiv spool (Arrow file)", kiv_side);
    print("sqlite3 -csv", shell_side);
    fs::remove_all(folder);
    return 0;
}
