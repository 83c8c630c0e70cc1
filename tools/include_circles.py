#!/usr/bin/env python3
"""Fails when the #include lines of the C and C++ sources form a circle between folders.

Usage: include_circles.py REPO_ROOT [TOP_FOLDER ...]

Every "quoted" include is resolved as the compiler would find it: beside the
including file first, then in the include roots below. An include that resolves
to a file in another folder is an edge from the including file's folder to that
folder; angle-bracket includes and includes that resolve to nothing (system or
generated headers) are no edges. A folder is a component of the build: a
directory with a CMakeLists.txt of its own, with everything below it that has
none (src/resources/templates belongs to src/resources; src/panels/framework,
which builds itself, is a folder beside src/panels). Each circle is printed with one include
line for every step of it; the exit status is 1 when there is one, else 0.
"""

import os
import re
import sys

DEFAULT_TOPS = ["src", "driver", "visa", "simulator", "cli"]
# Include roots besides the including file's own folder, relative to the
# repository: the public include directories the CMake files add. A header
# reached only through another directory added by a build is not seen.
INCLUDE_ROOTS = ["src", "driver/include", "visa/include", "simulator/src"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def source_files(root, tops):
    for top in tops:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, including, target):
    candidates = [os.path.join(os.path.dirname(including), target)]
    candidates += [os.path.join(r, target) for r in INCLUDE_ROOTS]
    for candidate in candidates:
        path = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def component(root, path):
    """The nearest directory above path (repository root excluded) with a CMakeLists.txt."""
    folder = os.path.dirname(path)
    while folder and not os.path.isfile(os.path.join(root, folder, "CMakeLists.txt")):
        folder = os.path.dirname(folder)
    return folder or os.path.dirname(path)


def folder_graph(root, tops):
    """Edges folder -> {folder: (file, line number, included path)}, the first include that makes each."""
    edges = {}
    for path in source_files(root, tops):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1))
                if target is None:
                    continue
                src, dst = component(root, path), component(root, target)
                if src != dst:
                    edges.setdefault(src, {}).setdefault(dst, (path, number, match.group(1)))
    return edges


def strongly_connected(edges):
    """Tarjan's components of more than one folder, each sorted, in sorted order."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]
    nodes = sorted(set(edges) | {d for targets in edges.values() for d in targets})

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in nodes:
        if v not in index:
            visit(v)
    return sorted(result)


def one_circle(edges, component):
    """A shortest circle through the component's first folder, within the component."""
    start, members = component[0], set(component)
    paths, frontier = {start: [start]}, [start]
    while frontier:
        next_frontier = []
        for v in frontier:
            for w in sorted(edges.get(v, {})):
                if w not in members:
                    continue
                if w == start:
                    return paths[v] + [start]
                if w not in paths:
                    paths[w] = paths[v] + [w]
                    next_frontier.append(w)
        frontier = next_frontier
    return [start]


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root, tops = argv[1], argv[2:] or DEFAULT_TOPS
    edges = folder_graph(root, tops)
    components = strongly_connected(edges)
    for component in components:
        circle = one_circle(edges, component)
        print("include circle: " + " -> ".join(circle))
        for a, b in zip(circle, circle[1:]):
            path, number, target = edges[a][b]
            print(f'  {path}:{number}: #include "{target}"')
        if len(component) > len(circle) - 1:
            print("  (folders in the same knot: " + ", ".join(component) + ")")
    if not components:
        print("no include circle between folders")
    return 1 if components else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
