#pragma once
// Handing an output's files, or its message, to each of its resolved destinations: `local` in
// process, every other type through its destination plugin. Each destination leaves one
// `Delivery` record; the files always stay in the run folder.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-protocol/src/delivery/delivery.h"
#include "kiv-protocol/src/wire/requests.h"

namespace kiv {

struct PluginError;

RunResult<void> deliver_outputs(BindingState& state, std::size_t position);

// One element per file: the destination's path for a single file; for several files the
// path's folder part followed by each file's own name.
std::vector<DeliveryFile> delivery_files(const std::vector<WrittenOutputFile>& files,
                                         const ResolvedDestination& destination);

// Every written file of the first output of each name in `attach`, without remote paths.
std::vector<DeliveryFile> attachment_files(const std::vector<std::string>& attach, const BindingState& state);

// "delivery to {} failed: {}; the output is still in target/", `local/file-exists` when the
// file was there under `if_exists: error`.
RunError local_delivery_error(std::string_view target, const DeliveryFailure& failure);
// "delivery through `{}` failed: {}; the output is still in target/", with the plugin's own code.
RunError plugin_delivery_error(std::string_view type, const PluginError& error);

}  // namespace kiv
