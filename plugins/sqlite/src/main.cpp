// kiv-source-sqlite: the SQLite source plugin, serving the host on stdin and stdout. Started
// as `kiv-source-sqlite_plain` it answers to that name with fewer capabilities.

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/sqlite/src/sqlite_source.h"

int main(int argc, char** argv) {
    sqlite_plugin::SqliteSource source(sqlite_plugin::personality_for(argc > 0 ? argv[0] : ""));
    return kiv::serve_plugin(source);
}
