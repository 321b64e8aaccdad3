// kiv-format-csv: the CSV format plugin, serving the host on stdin and stdout.

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/csv/src/csv_format.h"

int main() {
    csv_plugin::CsvFormat format;
    return kiv::serve_plugin(format);
}
