#pragma once
// The render session of a Binding: live queries, column probes and lookup loads on the same
// per-connection sessions that the Binding's statements use, each holding its connection's
// lock for its whole request and reply exchange.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/render/render_session.h"
#include "kiv-core/src/run/stop_token.h"

namespace kiv {

struct ConnectionPool;

// Receives each live query (label, SQL as it may be shown) before it is sent.
using SqlLog = std::function<void(const std::string& label, const std::string& sql)>;

class PoolRenderSession final : public RenderSession {
  public:
    PoolRenderSession(std::optional<std::string> connection, std::shared_ptr<ConnectionPool> pool,
                      SqlLog sql_log, dates::Calendar calendar, StopToken stop = {})
        : connection_(std::move(connection)),
          pool_(std::move(pool)),
          sql_log_(std::move(sql_log)),
          calendar_(std::move(calendar)),
          stop_(std::move(stop)) {}

    base::Result<SessionResult> run_query(const std::string& sql, std::uint64_t max_rows,
                                          const std::optional<std::string>& connection) const override;
    base::Result<ColumnTypes> columns(const std::string& probe,
                                      const std::optional<std::string>& connection) const override;
    base::Result<std::optional<LoadedLookup>> load_lookup(const std::string& name,
                                                          const LookupTable& table) const override;

  private:
    std::optional<std::string> connection_;
    std::shared_ptr<ConnectionPool> pool_;
    SqlLog sql_log_;
    dates::Calendar calendar_;  // how timestamps of results are read
    // The run's: once it is stopped, no further request goes to a plugin.
    StopToken stop_;
};

// `max_rows` + 1, the rows asked of the plugin to tell a full result from one over the cap;
// the largest count stays itself rather than wrap to 0.
std::uint64_t row_limit_for(std::uint64_t max_rows);

}  // namespace kiv
