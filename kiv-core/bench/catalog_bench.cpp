// `kiv catalog` of a whole schema on PostgreSQL beside psql running the same catalogue queries,
// for schemas of growing size: the reader starts one plugin process (and one database session)
// per catalogue query, two plus one per listed relation, which is what its time grows with.
//
//   KIV_BENCH_RELATIONS  the schema sizes, comma-separated (50,100,200)
//   KIV_BENCH_RUNS       runs of each side per size; the median is shown (3)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/catalog/catalogue_queries.h"
#include "kiv-core/src/catalog/list_catalogue.h"
#include "kiv-core/src/catalog/sql_literal.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/query/dialect_policy.h"
#include "kiv-core/tests/interop/postgres_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kiv::testing::PostgresServer;

// An unset variable gives the default sizes and an empty one gives none, so only the heading is
// printed. std::stoi throws on an item that doesn't start with a number, such as the middle one of
// "50,,200".
std::vector<int> relation_counts() {
    const char* text = std::getenv("KIV_BENCH_RELATIONS");
    std::stringstream list(text ? text : "50,100,200");
    std::vector<int> counts;
    for (std::string item; std::getline(list, item, ',');) counts.push_back(std::stoi(item));
    return counts;
}

// At least 1, whatever the variable holds (atoi gives 0 for text that is no number), because
// `median_seconds` takes an element of the list of times.
int runs() {
    const char* text = std::getenv("KIV_BENCH_RUNS");
    return text ? std::max(1, std::atoi(text)) : 3;
}

// A schema of `count` tables, each with five commented columns.
std::string schema_sql(int count) {
    std::string sql = fmt::format("create schema s{};\n", count);
    for (int t = 0; t < count; ++t) {
        // {0} is the schema's size and {1} the table's number, so a size of 50 makes s50.t0 to
        // s50.t49. `catalogue_statements` builds the same names and must change along with these.
        sql += fmt::format(
            "create table s{0}.t{1} (id integer primary key, name text, amount numeric(12,2), at "
            "timestamptz, "
            "note varchar(80));\ncomment on table s{0}.t{1} is 'table {1}';\n"
            "comment on column s{0}.t{1}.amount is 'amount of {1}';\n",
            count, t);
    }
    return sql;
}

// The statements that the reader sends for the schema, in its order.
std::vector<std::string> catalogue_statements(int count) {
    const kiv::DialectPolicy& policy = *kiv::find_dialect_policy("postgres");
    const kiv::CatalogueQueries& queries = *kiv::find_catalogue_queries("postgres");
    const std::string schema = fmt::format("s{}", count);
    // One statement for the current catalogue, one for the listing and one per table: 52 for a
    // size of 50.
    std::vector<std::string> statements{std::string(queries.current_catalog)};
    statements.push_back(kiv::listing_sql(
        queries, fmt::format("({} and {})", kiv::catalogue_condition(policy, "table_catalog", "postgres"),
                             kiv::catalogue_condition(policy, "table_schema", schema))));
    for (int t = 0; t < count; ++t) {
        statements.push_back(kiv::columns_sql(queries, kiv::render_string_literal(policy, "postgres"),
                                              kiv::render_string_literal(policy, schema),
                                              kiv::render_string_literal(policy, fmt::format("t{}", t))));
    }
    return statements;
}

// Builds the project in memory instead of loading one from files; only the plugin has to exist on
// disk, as a link in `folder`.
kiv::Project project_for(const fs::path& folder, const PostgresServer& server) {
    kiv::Project project;
    project.project_folder = folder;
    project.profiles.connections["pg"].targets["dev"] = kiv::ProfileTarget{
        "postgres",
        {{"host", server.socket_folder().string()}, {"dbname", "postgres"}, {"user", PostgresServer::user}}};
    fs::create_directories(folder / "plugins");
    // create_symlink fails on a path that exists, so an earlier link goes first.
    fs::remove(folder / "plugins/kiv-source-postgres");
#ifdef TEST_POSTGRES_SOURCE
    fs::create_symlink(TEST_POSTGRES_SOURCE, folder / "plugins/kiv-source-postgres");
#endif
    // The path is the link made above, relative to the project folder.
    project.plugin_dependencies.push_back(kiv::PluginDependency{
        kiv::PluginSource{kiv::PluginSourceKind::local, "plugins/kiv-source-postgres"}, "postgres", "*", {}});
    return project;
}

// Runs psql with the arguments; its output is dropped.
void run_psql(const std::string& psql, const PostgresServer& server, std::vector<std::string> arguments) {
    // -X keeps the user's psqlrc out of the timing, and -A, -t and -q cut the output down to bare
    // rows. Without ON_ERROR_STOP, psql would carry on after a failed statement of a script and
    // still exit with 0, which the check of the status below would take for success.
    std::vector<std::string> all = {psql,
                                    "-h",
                                    server.socket_folder().string(),
                                    "-U",
                                    PostgresServer::user,
                                    "-d",
                                    "postgres",
                                    "-AtXq",
                                    "-v",
                                    "ON_ERROR_STOP=1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The child must not write out what this process still holds in its buffer.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        // execvp wants an array of mutable pointers that ends in a null one. They point into
        // `all`, which must not change after this.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if psql could not be started. _exit skips the exit handlers and stream
        // buffers copied from the parent; 127 is the shell's status for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Ends the whole benchmark, since the time of a failed run would say nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "psql failed\n");
        std::exit(1);
    }
}

template <typename Work>
double median_seconds(Work work) {
    std::vector<double> seconds;
    for (int i = 0; i < runs(); ++i) {
        auto started = Clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // The middle of an odd number of runs, the upper of the two middle ones of an even number:
    // index 1 of 3, index 2 of 4.
    return seconds[seconds.size() / 2];
}

}  // namespace

int main() {
#ifndef TEST_POSTGRES_SOURCE
    std::fprintf(stderr, "built without the PostgreSQL test plugin (libpq is not installed)\n");
    return 1;
#endif
    const auto bin = kiv::testing::postgres_bin();
    if (!bin) {
        std::fprintf(stderr, "PostgreSQL is not installed\n");
        return 1;
    }
    PostgresServer server(*bin);
    if (!server.failure().empty()) {
        std::fprintf(stderr, "%s\n", server.failure().c_str());
        return 1;
    }
    // With an empty folder the bare name is used, which execvp looks up on PATH.
    const std::string psql = bin->empty() ? "psql" : (*bin / "psql").string();
    // mkdtemp writes the final name over the X's, so it needs a string of its own that can be
    // changed.
    std::string pattern = (fs::temp_directory_path() / "kiv-catalog-bench-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const kiv::Project project = project_for(folder, server);

    std::printf("%10s %10s %14s %16s %18s %14s\n", "relations", "queries", "kiv catalog s", "psql session s",
                "psql per query s", "kiv ms/query");
    // The schemas stay on the server until the end, so the sizes must differ: a second 50 would
    // fail at `create schema s50`.
    for (int count : relation_counts()) {
        if (auto made = server.query(schema_sql(count)); made.status != 0) {
            std::fprintf(stderr, "%s\n", made.text.c_str());
            return 1;
        }
        const auto statements = catalogue_statements(count);
        const fs::path script = folder / "catalogue.sql";
        std::ofstream out(script);
        for (const auto& statement : statements) out << statement << ";\n";
        // Closed before the runs, so that psql finds the whole script on disk.
        out.close();

        const double kiv_seconds = median_seconds([&] {
            auto document =
                kiv::list_catalogue(project, "pg", kiv::Request{{}, {fmt::format("s{}", count)}}, nullptr);
            // A listing that misses tables would be timed as a fast one, so the count is checked
            // in each run.
            if (!document || static_cast<int>(document->tables.size()) != count) {
                std::fprintf(stderr, "kiv: %s\n",
                             document ? "a relation is missing" : document.error().message.c_str());
                std::exit(1);
            }
        });
        // One process and one session for all the statements: the cost of the queries with a
        // single start.
        const double session_seconds = median_seconds([&] {
            run_psql(psql, server, {"-f", script.string()});
        });
        // A new process and session for each statement, as the reader has, so the gap to the
        // column before is mostly the cost of starting and connecting.
        const double per_query_seconds = median_seconds([&] {
            for (const auto& statement : statements) run_psql(psql, server, {"-c", statement});
        });
        // The last column spreads the reader's time over the statements: 2.6 s for 52 of them is
        // 50.0 ms each.
        std::printf("%10d %10zu %14.2f %16.2f %18.2f %14.1f\n", count, statements.size(), kiv_seconds,
                    session_seconds, per_query_seconds,
                    1000.0 * kiv_seconds / static_cast<double>(statements.size()));
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return 0;
}
