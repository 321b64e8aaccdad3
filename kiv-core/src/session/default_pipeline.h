#pragma once
// The pipeline every Binding of `run`, `compile` and `validate` goes through inside its run
// record: the project's connections and macros, its destinations and the output stage.

#include "kiv-core/src/binding/binding_record.h"

namespace kiv {

struct Project;

BindingPipeline default_pipeline(const Project& project);

}  // namespace kiv
