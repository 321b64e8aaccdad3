#pragma once
// The pipeline every Binding of `run`, `compile` and `validate` goes through inside its run
// record.

#include "kiv-core/src/run/binding_record.h"

namespace kiv {

struct Project;

BindingPipeline command_pipeline(const Project& project);

}  // namespace kiv
