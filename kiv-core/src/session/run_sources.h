#pragma once
// The source plugins a run will open, started ahead beside the plugins of the option checks, so
// that the run's plugins start at once rather than one after another as each Binding gets to its
// connection. A Binding takes its plugin when it opens the connection, and finishes its handshake
// then; whatever no Binding takes is ended with the run.

#include <optional>
#include <string>

namespace kiv {

class IdlePlugins;
struct Project;

// Starts into `idle` the plugin of each connection that the Bindings of the selected reports run
// their queries on, as the load decided the connections, once per executable. A selection that
// doesn't resolve, a Binding whose connections were not decided at load and a connection whose
// plugin isn't found start nothing: their Bindings start what they need as they go, and report
// what goes wrong there as before.
void start_run_sources(const Project& project, const std::optional<std::string>& selector,
                       const std::optional<std::string>& schedule, IdlePlugins& idle);

}  // namespace kiv
