#include "kiv-core/tests/interop/postgres_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kiv::testing {

namespace fs = std::filesystem;

namespace {

CommandOutput run(const std::string& command) {
    CommandOutput output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.text.append(chunk, n);
    output.status = pclose(pipe);
    return output;
}

}  // namespace

std::optional<fs::path> postgres_bin() {
    if (std::system("command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1") == 0)
        return fs::path();
    std::error_code error;
    for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", error)) {
        if (fs::exists(version.path() / "bin" / "initdb")) return version.path() / "bin";
    }
    return std::nullopt;
}

PostgresServer::PostgresServer(const fs::path& bin) : bin_(bin) {
    std::string pattern = (fs::temp_directory_path() / "kiv-pg-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    // PostgreSQL refuses to run as root; then an unprivileged user runs it, from the server's own
    // folder: the test's working folder may lie in a tree that user can't enter, and psql warns
    // into the output the tests read when it can't.
    if (::geteuid() == 0) {
        ::chmod(folder_.c_str(), 0777);
        as_user_ = "cd " + folder_.string() + " && runuser -u nobody -- ";
    }
    const auto initdb =
        run(tool("initdb") + " -D " + data() + " -U " + user + " --auth=trust -E UTF8 -N 2>&1");
    if (initdb.status != 0) {
        failure_ = "initdb failed: " + initdb.text;
        return;
    }
    // A busy machine can take more than pg_ctl's usual minute to start a server.
    const auto started =
        run(tool("pg_ctl") + " -D " + data() + " -l " + (folder_ / "server.log").string() +
            " -w -t 300 -o \"-k " + folder_.string() + " -c listen_addresses=''\" start 2>&1");
    if (started.status != 0) failure_ = "the server didn't start: " + started.text;
    started_ = started.status == 0;
}

PostgresServer::~PostgresServer() {
    if (started_) run(tool("pg_ctl") + " -D " + data() + " -m immediate stop >/dev/null 2>&1");
    fs::remove_all(folder_);
}

CommandOutput PostgresServer::query(const std::string& sql) const {
    const fs::path file = folder_ / "query.sql";
    std::ofstream(file) << sql;
    ::chmod(file.c_str(), 0644);
    return run(tool("psql") + " -h " + folder_.string() + " -U " + user +
               " -d postgres -AtX -v ON_ERROR_STOP=1 -f " + file.string() + " 2>&1");
}

std::string PostgresServer::tool(const char* name) const {
    return as_user_ + (bin_.empty() ? name : (bin_ / name).string());
}

std::string PostgresServer::data() const { return (folder_ / "data").string(); }

}  // namespace kiv::testing
