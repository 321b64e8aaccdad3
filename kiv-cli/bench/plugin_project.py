"""The load benchmark's project of 2,000 reports (4,000 Bindings) written out, with the SQLite and
CSV plugins of the build declared and installed in its plugin folder, for the benchmark scripts
beside this file that run `kiv validate` or compare with it."""

import os
import subprocess


def write_plugin_project(build, project):
    """Writes the project into the folder `project`, which must not exist yet."""
    subprocess.run([os.path.join(build, "kiv-core", "load-project-bench"), "--write-project", project], check=True)
    with open(os.path.join(project, "dependencies.yml"), "w") as f:
        f.write("plugins: [sqlite, csv]\n")
    plugins = os.path.join(project, "kiv_deps", "plugins")
    os.makedirs(plugins)
    for plugin in ("sqlite/kiv-source-sqlite", "csv/kiv-format-csv"):
        os.symlink(os.path.join(build, "plugins", plugin), os.path.join(plugins, os.path.basename(plugin)))
