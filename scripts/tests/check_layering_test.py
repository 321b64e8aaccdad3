#!/usr/bin/env python3
"""scripts/check-layering on small planted trees: an include against kiv-cli's or kiv-core's folder
order fails with the line that breaks it, the order itself passes, a folder missing from the order
fails, and so does an order whose rows lead back to a folder."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

top = Path(__file__).resolve().parent.parent.parent
check = top / "scripts" / "check-layering"


def planted_tree(files):
    tree = Path(tempfile.mkdtemp(prefix="kiv-layering-"))
    (tree / "kiv-protocol").mkdir()
    shutil.copy(top / "kiv-protocol" / "CMakeLists.txt", tree / "kiv-protocol" / "CMakeLists.txt")
    for path, text in files.items():
        (tree / path).parent.mkdir(parents=True, exist_ok=True)
        (tree / path).write_text(text)
    subprocess.run(["git", "init", "-q", str(tree)], check=True)
    return tree


def run_check(files, script=None):
    tree = planted_tree(files)
    try:
        checker = check
        if script is not None:
            checker = tree / "check-layering"
            checker.write_text(script)
        return subprocess.run([sys.executable, str(checker), "--top", str(tree)], capture_output=True, text=True)
    finally:
        shutil.rmtree(tree)


class FolderOrder(unittest.TestCase):
    def test_includes_along_the_order_pass(self):
        result = run_check({
            "kiv-cli/src/main/cli.cpp": '#include "kiv-cli/src/commands/run.h"\n#include "kiv-cli/src/args/a.h"\n',
            "kiv-cli/src/commands/run.h": '#include "kiv-cli/src/output/console.h"\n',
            "kiv-cli/src/output/console.h": '#include "kiv-cli/src/args/a.h"\n',
            "kiv-core/src/session/open.cpp": '#include "kiv-core/src/load/load.h"\n#include "kiv-core/src/run/r.h"\n',
            "kiv-core/src/run/r.h": '#include "kiv-core/src/project/project.h"\n#include "kiv-core/src/runs/lock.h"\n',
            "kiv-core/src/project/project.h": '#include "kiv-core/src/config/node.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_an_include_against_the_order_fails(self):
        cases = [
            ("kiv-cli/src/args/a.h", "kiv-cli/src/commands/run.h", "kiv-cli/src/args may include no other folder"),
            ("kiv-cli/src/commands/run.cpp", "kiv-cli/src/main/cli.h",
             "kiv-cli/src/commands may include args, cancel, output"),
            ("kiv-cli/src/output/console.cpp", "kiv-cli/src/cancel/watch.h", "kiv-cli/src/output may include args"),
            ("kiv-core/src/project/project.h", "kiv-core/src/render/renderer.h",
             "kiv-core/src/project may include config, dates, lookups, packages, target, values"),
            ("kiv-core/src/runs/history.cpp", "kiv-core/src/run/params.h", "kiv-core/src/runs may include dates, target"),
            ("kiv-core/src/config/node.cpp", "kiv-core/src/load/load.h", "kiv-core/src/config may include no other folder"),
        ]
        for path, include, why in cases:
            with self.subTest(path=path):
                result = run_check({path: f'// a comment\n#include "{include}"\n'})
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{path}:2: includes {include}: {why}", result.stderr)

    def test_a_folder_outside_the_order_fails(self):
        for path, folder in [("kiv-cli/src/extras/x.cpp", "kiv-cli/src/extras"),
                             ("kiv-core/src/misc/x.cpp", "kiv-core/src/misc")]:
            with self.subTest(path=path):
                result = run_check({path: "int x;\n"})
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{folder} is not in scripts/check-layering's order", result.stderr)

    def test_an_order_whose_rows_lead_back_fails(self):
        script = check.read_text().replace('    "config": set(),', '    "config": {"load"},', 1)
        self.assertNotEqual(script, check.read_text())
        result = run_check({"kiv-core/src/config/node.h": "int x;\n"}, script)
        self.assertEqual(result.returncode, 1)
        self.assertIn("kiv-core folders include each other: config -> load -> config", result.stderr)


if __name__ == "__main__":
    unittest.main()
