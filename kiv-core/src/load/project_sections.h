#pragma once
// The keys of kiv_project.yml checked one by one into the first part of the project.

namespace kiv {

struct LoadContext;

// Records one finding per problem and fills the project's settings from the file, falling back
// to each key's default. False when `name` is missing or empty, after every key is checked.
bool read_project_sections(LoadContext& context);

}  // namespace kiv
