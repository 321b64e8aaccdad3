// kiv-plugin-test-postgres: a PostgreSQL source plugin on libpq for tests (see postgres_source.h).

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/test-postgres/src/postgres_source.h"

int main() {
    test_postgres::PostgresSource source;
    return kiv::serve_plugin(source);
}
