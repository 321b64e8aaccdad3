#pragma once
// The SQLite source plugin: one session on one database file at a time.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/sqlite/src/connection_settings.h"
#include "plugins/sqlite/src/database.h"

namespace sqlite_plugin {

// The name the plugin answers to and what it says it can do. `sqlite` holds one session across
// statements and opens read-only when asked; `sqlite_plain` is the same engine claiming neither,
// as a plugin that predates those capabilities would.
struct Personality {
    std::string name;
    std::vector<std::string> capabilities;
};

// Chosen by the executable's file name (`kiv-source-sqlite_plain`); `sqlite` for any other.
Personality personality_for(std::string_view executable);

class SqliteSource : public kiv::PluginHandler {
  public:
    explicit SqliteSource(Personality personality = personality_for(""))
        : personality_(std::move(personality)) {}

    kiv::reply::Hello hello() override;
    kiv::HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext& context) override;
    void cancel() override;
    void close() override;

  private:
    kiv::HandlerResult open(const kiv::request::Open& open);
    kiv::HandlerResult execute(const kiv::request::Execute& execute, kiv::RequestContext& context);
    kiv::HandlerResult check(const kiv::request::Check& check);
    kiv::HandlerResult load(const kiv::request::Load& load, kiv::RequestContext& context);
    // The open database, or the error for a request that needs one.
    std::expected<sqlite3*, kiv::reply::Error> session() const;
    void replace_database(Database db);
    // Waits the session's `delay_ms`; false when a cancel came meanwhile.
    bool wait_delay(const kiv::RequestContext& context);

    Personality personality_;
    // Guards the handle against a cancel from the reader thread while it is replaced.
    std::mutex handle_lock_;
    Database db_;
    ConnectionSettings settings_;
};

}  // namespace sqlite_plugin
