#include "kiv-core/src/binding/binding_state.h"

namespace kiv {

std::filesystem::path spool_folder(const BindingState& state) { return state.run_folder / ".spool"; }

}  // namespace kiv
