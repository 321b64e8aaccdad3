// kiv-plugin-test-format: a format plugin for tests. Every file it writes is a JSON dump of
// what the host sent for it, and format options make it fail or misreport on purpose.

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/test-format/src/dump_format.h"

int main() {
    test_format::DumpFormat format;
    return kiv::serve_plugin(format);
}
