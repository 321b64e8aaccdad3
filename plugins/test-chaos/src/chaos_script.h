#pragma once
// What the chaos plugin plays: read from the JSON file that the connection's `script` setting
// names, when the connection is opened.
//
//   {"execute": [step, ...], "cancel": "ignore", "close": "hang"}
//
// Every `execute` plays the steps in order. A step is one of
//   {"reply": "result" | "result_end" | "no_result" | "ok" | "error", "rows_affected": n,
//    "message": text, "code": text, "kind": text}
//   {"arrow": {"column": "x", "type": "int64" | "utf8", "rows": n, "nesting": n, "truncate": n}}
//   {"garbage": text}       an `A` frame that isn't Arrow
//   {"log": text}           a line on stderr; {"log_sql": true} writes the statement
//   {"sleep_ms": n}
//   {"wait_cancel": true}   waits for the host's cancel (for ever when cancel is ignored)
//   {"grandchild": true}    starts a process that holds stderr open for an hour
//   {"exit": n}             ends the process at once
//   {"die_mid_frame": n}    starts a 5389641-byte frame, then sends itself signal n
//   {"hang": true}          never goes on
// A reply that is the last step answers the request; earlier ones are sent as they come.
// "close": "hang" answers no `close` and never exits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/result.h"

namespace chaos_plugin {

struct ChaosScript {
    std::vector<nlohmann::ordered_json> execute;
    bool ignore_cancel = false;
    bool hang_on_close = false;
};

base::Result<ChaosScript> read_chaos_script(const std::string& path);

}  // namespace chaos_plugin
