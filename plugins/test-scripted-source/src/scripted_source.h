#pragma once
// A source plugin for tests. Started as `<path>` (a link named like the plugin it plays, such as
// kiv-source-postgres), it reads `<path>.json`:
//
//   {"capabilities": ["read_only"],
//    "describe": {"connection_fields": [...], "identifier_quote": "\""},
//    "open_error": {"message": "...", "code": "...", "kind": "..."},
//    "ignore_row_limit": true,
//    "replies": {"<statement text>": {"columns": [...], "rows": [...], "batch_rows": n}
//                                   | {"no_result": true} | {"error": {"message": ...}}
//                                   | ... with "log": "a line for stderr"}}
//
// answers `hello` as the plugin the host asks for, `describe` with the script's reply, `open`
// (or fails it), and each `execute` by the reply under its exact text (see script_result.h),
// honouring `row_limit` unless told not to. Every request goes as one JSON line to
// `<path>.log`: {"request": "hello", "plugin": "source/postgres", "capabilities": [...]},
// {"request": "open", "connection": {...}, "read_only": b, "sandbox": b},
// {"request": "execute", "sql": "...", "row_limit": n}, {"request": "close"}, ...

#include <string>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/plugin_side/serve.h"

namespace scripted_source {

class ScriptedSource : public kiv::PluginHandler {
  public:
    explicit ScriptedSource(std::string path);

    kiv::reply::Hello hello() override;
    kiv::reply::Hello hello_as(const std::optional<kiv::PluginId>& asked) override;
    kiv::HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext& context) override;
    void close() override;

  private:
    kiv::HandlerResult execute(const kiv::request::Execute& execute, kiv::RequestContext& context);
    void record(const nlohmann::ordered_json& entry) const;

    std::string path_;
    nlohmann::ordered_json script_;
};

}  // namespace scripted_source
