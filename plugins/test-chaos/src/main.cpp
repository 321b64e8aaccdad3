// kiv-source-chaos: a source plugin for tests that plays the faults its script names.

#include <chrono>
#include <thread>

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/test-chaos/src/chaos_source.h"

int main() {
    chaos_plugin::ChaosSource source;
    int code = kiv::serve_plugin(source);
    while (source.hangs_at_exit()) std::this_thread::sleep_for(std::chrono::hours(1));
    return code;
}
