#pragma once
// Every Binding's connection plan, worked out once at load: the connection each query runs on
// and the profile each destination uses, decided by rendering the choice values and queries
// without any open connection. The plan stays on the Binding's `Set` for everything after.

#include <string>
#include <vector>

namespace kiv {

struct LoadContext;

// Fills every `Set`'s `connections`, the load's findings (an error on a file that already had
// one is not reported again; a render failure is kept with its report, apart from the load's
// findings) and the profiles the plans name.
void plan_connections(LoadContext& context);

}  // namespace kiv
