#!/usr/bin/env python3
"""The include-circle checker on small trees: each case is a set of files with
their include lines, whether the checker must fail, and what its report must
name. Run: checker_test.py PATH/TO/include_circles.py"""

import os
import subprocess
import sys
import tempfile

CMAKE = "CMakeLists.txt"

# (name, files {path: text}, must fail, texts the output must contain, the fault the case catches)
CASES = [
    ("two folders in a circle",
     {f"src/a/{CMAKE}": "", f"src/b/{CMAKE}": "",
      "src/a/x.cpp": '#include "b/y.h"\n', "src/b/y.h": "", "src/b/z.cpp": '#include "a/w.h"\n', "src/a/w.h": ""},
     True, ["include circle: src/a -> src/b -> src/a", 'src/a/x.cpp:1: #include "b/y.h"',
            'src/b/z.cpp:1: #include "a/w.h"'],
     "a circle missed, or printed without the lines that make it"),
    ("one way only",
     {f"src/a/{CMAKE}": "", f"src/b/{CMAKE}": "",
      "src/a/x.cpp": '#include "b/y.h"\n#include "a/w.h"\n', "src/b/y.h": "#include <vector>\n", "src/a/w.h": ""},
     False, ["no include circle"],
     "a layering that points one way reported as a circle"),
    ("three folders, the circle closes through a subfolder without its own build",
     {f"src/a/{CMAKE}": "", f"src/b/{CMAKE}": "", f"src/c/{CMAKE}": "",
      "src/a/x.cpp": '#include "b/y.h"\n', "src/b/y.h": '#include "c/t.h"\n',
      "src/c/t.h": "", "src/c/sub/u.h": '#include "a/v.h"\n', "src/a/v.h": ""},
     True, ["src/a -> src/b -> src/c -> src/a", 'src/c/sub/u.h:1: #include "a/v.h"'],
     "a folder without a CMakeLists.txt taken as a component of its own"),
    ("a folder that builds itself is its own component",
     {f"src/p/{CMAKE}": "", f"src/p/f/{CMAKE}": "",
      "src/p/d.cpp": '#include "p/f/base.h"\n', "src/p/f/base.h": "", "src/p/f/base.cpp": '#include "p/f/base.h"\n'},
     False, ["no include circle"],
     "a subfolder with its own build merged into its parent"),
    ("an include beside the file, and one that resolves to nothing",
     {f"visa/{CMAKE}": "", f"driver/{CMAKE}": "",
      "visa/src/a.cpp": '#include "internal.h"\n#include "generated.h"\n', "visa/src/internal.h": "",
      "visa/include/visa.h": "", "driver/src/d.cpp": '#include "visa.h"\n',
      "visa/src/b.cpp": '#include "../../driver/src/d.cpp"\n'},
     True, ["driver -> visa -> driver"],
     "includes resolved only from the include roots, not beside the including file"),
    ("a quoted include in a comment or a string is no include",
     {f"src/a/{CMAKE}": "", f"src/b/{CMAKE}": "",
      "src/a/x.cpp": '#include "b/y.h"\n', "src/b/y.h": '// #include "a/w.h"\nconst char* s = "#include \\"a/w.h\\"";\n',
      "src/a/w.h": ""},
     False, ["no include circle"],
     "commented-out includes taken as edges"),
]


def run_case(checker, files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


def main():
    checker = sys.argv[1]
    failures = 0
    for name, files, must_fail, texts, fault in CASES:
        code, output = run_case(checker, files)
        problems = []
        if (code == 1) != must_fail or code not in (0, 1):
            problems.append(f"exit status {code}")
        problems += [f"missing {t!r}" for t in texts if t not in output]
        if problems:
            failures += 1
            print(f"FAIL {name} ({fault}): " + "; ".join(problems) + "\n" + output)
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
