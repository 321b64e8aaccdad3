"""Projects for the benchmark scripts beside this file that run `kiv validate` or compare with it:
the build's SQLite and CSV plugins declared and installed in a project, and the load benchmark's
generated project written out with them."""

import os
import subprocess


def install_build_plugins(build, project):
    """Declares the SQLite and CSV plugins in the project and links the build's executables into
    its plugin folder, which must not exist yet."""
    with open(os.path.join(project, "dependencies.yml"), "w") as f:
        f.write("plugins: [sqlite, csv]\n")
    plugins = os.path.join(project, "kiv_deps", "plugins")
    os.makedirs(plugins)
    for plugin in ("sqlite/kiv-source-sqlite", "csv/kiv-format-csv"):
        os.symlink(os.path.join(build, "plugins", plugin), os.path.join(plugins, os.path.basename(plugin)))


def write_plugin_project(build, project, reports=2000):
    """Writes the load benchmark's project of `reports` reports (two Sets each, so 4,000 Bindings
    at the default) into the folder `project`, which must not exist yet, with the plugins."""
    subprocess.run(
        [os.path.join(build, "kiv-core", "load-project-bench"), "--write-project", project, str(reports)], check=True
    )
    install_build_plugins(build, project)
