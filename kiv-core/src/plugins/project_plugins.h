#pragma once
// The check that every plugin a project uses is provided by a plugin package it declares.

namespace kiv {

struct Project;
class Diagnostics;

// An `undeclared-plugin` error, naming the plugin, at each use that no declared package
// provides. What a package provides is known from its installed executables and from its
// kiv.lock pin; while some package provides nothing known (not installed, never pinned), nothing
// is reported, since that package may well be the provider.
void resolve_project_plugins(const Project& project, Diagnostics& diagnostics);

}  // namespace kiv
