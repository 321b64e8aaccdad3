#pragma once
// The `csv` format plugin's handler: `describe` declares its options, `validate` checks them,
// and `write` turns the result sets it receives into one CSV file.

#include "kiv-protocol/src/plugin_side/serve.h"

namespace csv_plugin {

class CsvFormat : public kiv::PluginHandler {
  public:
    kiv::reply::Hello hello() override;
    kiv::HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext& context) override;

  private:
    kiv::HandlerResult write(const kiv::request::Write& write, kiv::RequestContext& context);
};

}  // namespace csv_plugin
