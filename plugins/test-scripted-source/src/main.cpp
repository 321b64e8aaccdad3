// kiv-plugin-test-scripted-source: a source plugin for tests that answers from the script beside
// the path it was started as and logs what it was asked (see scripted_source.h).

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/test-scripted-source/src/scripted_source.h"

int main(int, char** argv) {
    scripted_source::ScriptedSource source(argv[0]);
    return kiv::serve_plugin(source);
}
