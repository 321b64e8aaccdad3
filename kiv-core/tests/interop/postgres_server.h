#pragma once
// A throw-away PostgreSQL server for a test run: its own data folder in a temporary folder,
// listening on a Unix socket there and on no network address, stopped and removed at the end.
// Tests skip when PostgreSQL is not installed.

#include <filesystem>
#include <optional>
#include <string>

namespace kiv::testing {

// The folder of initdb, pg_ctl and psql: empty when they are on the PATH; none when PostgreSQL
// is not installed.
std::optional<std::filesystem::path> postgres_bin();

struct CommandOutput {
    int status = -1;
    std::string text;  // standard output and standard error together
};

class PostgresServer {
  public:
    explicit PostgresServer(const std::filesystem::path& bin);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs.
    const std::string& failure() const { return failure_; }
    // The folder of the server's socket: the `host` of a connection to it.
    const std::filesystem::path& socket_folder() const { return folder_; }
    // The superuser of the server, who needs no password.
    static constexpr const char* user = "kiv";

    // The statements' output in psql's unaligned form, or the failure with psql's messages.
    CommandOutput query(const std::string& sql) const;

  private:
    std::string tool(const char* name) const;
    std::string data() const;

    std::filesystem::path bin_;
    std::filesystem::path folder_;
    std::string as_user_;
    std::string failure_;
    bool started_ = false;
};

}  // namespace kiv::testing
