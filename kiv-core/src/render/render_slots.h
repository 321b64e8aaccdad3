#pragma once
// The shared slots through which template functions report back to the code that rendered.
// Each is locked only for a clear, an append, a take or a set, never during a render.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/render/profile_provider.h"
#include "kiv-core/src/render/source_relation.h"
#include "lib/jinja/value.h"

namespace kiv {

template <typename T>
class Locked {
  public:
    template <typename F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }
    T take() {
        return with([](T& v) { return std::exchange(v, T{}); });
    }
    void set(T value) {
        with([&](T& v) { v = std::move(value); });
    }

  private:
    std::mutex mutex_;
    T value_{};
};

using SourceUse = std::pair<std::string, std::string>;  // source name, table name

// The schedule that renders are for when one Renderer renders a Binding's texts for several
// schedules in turn: its name is `run.schedule` and its vars come before the Binding's.
struct ScheduleTurn {
    std::string name;
    std::shared_ptr<const nlohmann::ordered_json> vars;  // an object
};
using ScheduleSlot = Locked<std::optional<ScheduleTurn>>;

struct RenderSlots {
    std::shared_ptr<Locked<std::optional<std::string>>> raised_error =
        std::make_shared<Locked<std::optional<std::string>>>();
    // columns() answers of one render, by (relation, connection); emptied as each render starts.
    std::shared_ptr<Locked<std::map<std::pair<std::string, std::optional<std::string>>, jinja::Value>>>
        columns_memo = std::make_shared<
            Locked<std::map<std::pair<std::string, std::optional<std::string>>, jinja::Value>>>();
    std::shared_ptr<Locked<std::vector<SourceUse>>> source_uses =
        std::make_shared<Locked<std::vector<SourceUse>>>();
    // Every successful source() call, never emptied: run_query and columns look up connections in it.
    std::shared_ptr<Locked<std::vector<RenderedSource>>> rendered_sources =
        std::make_shared<Locked<std::vector<RenderedSource>>>();
    std::shared_ptr<Locked<std::vector<std::string>>> render_warnings =
        std::make_shared<Locked<std::vector<std::string>>>();
    // The destination being rendered, set by the run engine around a destination's values.
    std::shared_ptr<Locked<std::optional<Connection>>> destination =
        std::make_shared<Locked<std::optional<Connection>>>();
    // None: the run context's schedule and the Binding's vars alone.
    std::shared_ptr<ScheduleSlot> schedule = std::make_shared<ScheduleSlot>();
    // Set by a render that read what another render of the same text for the same Binding may see
    // otherwise: the clock's `now`, dispatch() (which the connection's type decides), a lookup
    // that a session may load rather than inline. Never cleared here: the planning pass clears it
    // before each render to learn whether the SQL it rendered is the Binding's too.
    std::shared_ptr<Locked<bool>> varies_by_binding = std::make_shared<Locked<bool>>();
};

}  // namespace kiv
