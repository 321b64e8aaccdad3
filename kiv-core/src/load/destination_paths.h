#pragma once
// The paths of `local` destinations that the load can read without a run (neither the path
// nor the profile nor its `root` templated), and their `temp_dir` when it is no template either,
// held to the rule the run delivers by.

namespace kiv {

struct LoadContext;

// An error at the report for each path or `temp_dir` the run would refuse.
void check_local_destination_paths(LoadContext& context);

}  // namespace kiv
