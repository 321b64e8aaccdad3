#pragma once
// The chaos plugin's request handler: `open` reads the script, `execute` plays it.

#include <optional>

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/test-chaos/src/chaos_script.h"

namespace chaos_plugin {

class ChaosSource : public kiv::PluginHandler {
  public:
    kiv::reply::Hello hello() override;
    kiv::HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext& context) override;
    void close() override;
    // A script that hangs on `close` also outlives the end of its input.
    bool hangs_at_exit() const { return script_ && script_->hang_on_close; }

  private:
    kiv::HandlerResult open(const kiv::request::Open& open);
    kiv::HandlerResult execute(const kiv::request::Execute& execute, kiv::RequestContext& context);

    std::optional<ChaosScript> script_;
};

}  // namespace chaos_plugin
