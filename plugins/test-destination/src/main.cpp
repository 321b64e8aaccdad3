// kiv-plugin-test-destination: a destination plugin for tests. It copies the files it is given
// into the folder of its `root` setting, keeps a journal of every request, and destination
// options make it fail or report retries on purpose.

#include "kiv-protocol/src/plugin_side/serve.h"
#include "plugins/test-destination/src/copy_destination.h"

int main() {
    test_destination::CopyDestination destination;
    return kiv::serve_plugin(destination);
}
