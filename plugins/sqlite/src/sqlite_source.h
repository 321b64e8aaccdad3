#pragma once
// The SQLite source plugin: one session on one database file at a time.

#include <mutex>

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/sqlite/src/database.h"

namespace sqlite_plugin {

class SqliteSource : public kiv::PluginHandler {
  public:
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

    // Guards the handle against a cancel from the reader thread while it is replaced.
    std::mutex handle_lock_;
    Database db_;
};

}  // namespace sqlite_plugin
