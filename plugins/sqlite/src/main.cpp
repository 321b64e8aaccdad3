// kiv-source-sqlite: the SQLite source plugin, serving the host on stdin and stdout.

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/sqlite/src/sqlite_source.h"

int main() {
    sqlite_plugin::SqliteSource source;
    return kiv::serve_plugin(source);
}
