#pragma once
// Information-level records of the protocol library (such as a delivery that is tried again).
// Nothing is emitted until the program installs a sink; the sink may be called from any thread.

#include <functional>
#include <string_view>

namespace kiv {

// (target such as "kiv_protocol::delivery", message)
using InfoSink = std::function<void(std::string_view target, std::string_view message)>;

// An empty sink switches the records off.
void set_info_sink(InfoSink sink);
bool info_enabled();
void emit_info(std::string_view target, std::string_view message);

}  // namespace kiv
