#pragma once
// A PostgreSQL source plugin for tests. `open` connects with the connection's `host`, `port`,
// `dbname` and `user` (passed to libpq as separate parameters, never as one text), in a session
// whose transactions are read-only when the host asks for a read-only or sandboxed open;
// `execute` runs one statement and answers its rows as Arrow data: booleans, integers and
// floats as such, every other type as its text.

#include <memory>

#include <libpq-fe.h>

#include "kiv-protocol/src/plugin_side/serve.h"

namespace test_postgres {

class PostgresSource : public kiv::PluginHandler {
  public:
    kiv::reply::Hello hello() override { return hello_as(std::nullopt); }
    kiv::reply::Hello hello_as(const std::optional<kiv::PluginId>& asked) override;
    kiv::HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext& context) override;

  private:
    kiv::HandlerResult open(const kiv::request::Open& open);
    kiv::HandlerResult execute(const kiv::request::Execute& execute, kiv::RequestContext& context);

    std::unique_ptr<PGconn, decltype(&PQfinish)> connection_{nullptr, &PQfinish};
};

}  // namespace test_postgres
