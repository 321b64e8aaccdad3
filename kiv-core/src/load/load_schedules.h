#pragma once
// The schedule step of a load: timings, schedules, the Bindings they run and the checks across
// them.

namespace kiv {

struct LoadContext;

void load_schedules(LoadContext& context);

}  // namespace kiv
