/*
 * Gives the compile pass log sinks that throw their text away, so plugin and SQL logs print
 * nothing.
 */
#include "kiv-cli/src/commands/plan_collector.h"

namespace kiv {
namespace {

TextPairCallback discarding_callback() {
    // Built once; both sinks come from it.
    static const TextPairCallback discard =
        std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
            [](std::string_view, std::string_view) {});
    return discard;
}

}  // namespace

TextPairCallback PlanCollector::plugin_log_sink() { return discarding_callback(); }
SqlLogSink PlanCollector::sql_log_sink() { return discarding_callback(); }

}  // namespace kiv
