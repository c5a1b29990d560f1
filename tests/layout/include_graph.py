#!/usr/bin/env python3
"""The include graph between the rooms of the tree, and its rules.

    tests/layout/include_graph.py [SOURCE_DIR]

Prints, for each room, the rooms whose headers it includes; then checks that the graph
has no circle, that nothing points up (a room includes only rooms of a lower layer, or
of its own layer below it in the order given here), and that a room includes only the
public headers of another (those in its include/ folder). Exit status 1 when a rule is
broken, with the includes that break it. Only the programs' own code is read: tests,
benchmarks and generated files are not rooms.

Layers, from the top: the programs; common; the interpreter's commands (doscmd) and the
platform's rooms, in the order of LOWER below.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))

PROGRAMS = ["flipsq", "seqmover", "dummy"]
# The platform's rooms and the interpreter's commands, each above those after it.
LOWER = ["proc", "screen", "keys", "files", "doscmd", "tty", "cp437", "dos_names"]
LAYER = {p: 3 for p in PROGRAMS} | {"common": 2} | {r: 1 for r in LOWER}
RANK = {p: 100 for p in PROGRAMS} | {"common": 50} | {r: len(LOWER) - i for i, r in enumerate(LOWER)}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of_file(path):
    rel = os.path.relpath(path, ROOT).split(os.sep)
    if rel[0] in PROGRAMS or rel[0] in ("common", "doscmd"):
        return rel[0]
    if rel[0] == "platform" and len(rel) > 2:
        return rel[1]
    return None


def room_files():
    for top in PROGRAMS + ["common", "doscmd", "platform"]:
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            for name in names:
                if name.endswith((".c", ".h", ".cpp", ".hpp")):
                    path = os.path.join(folder, name)
                    room = room_of_file(path)
                    if room:
                        yield room, path


def included_room(include, including_room):
    """The room an include names, and whether it names a public header of it."""
    first = include.split("/")[0]
    if "/" not in include:
        return including_room, True  # beside the including file
    if first == "common":
        public = os.path.exists(os.path.join(ROOT, "common/include", include))
        return "common", public
    if first == "doscmd":
        return "doscmd", True  # the interpreter's library is one room: its headers are its own
    if first in LOWER:
        public = os.path.exists(os.path.join(ROOT, "platform", first, "include", include))
        return first, public
    if first == "platform":
        return include.split("/")[1], False
    return None, True


def main():
    edges = {}
    broken = []
    for room, path in room_files():
        text = open(path, encoding="utf-8").read()
        for include in INCLUDE.findall(text):
            target, public = included_room(include, room)
            if target is None or target == room:
                continue
            edges.setdefault(room, set()).add(target)
            where = os.path.relpath(path, ROOT)
            if not public:
                broken.append(f"{where}: includes {include}, an internal header of {target}")
            if RANK[target] >= RANK[room]:
                broken.append(f"{where}: includes {include}: {target} is not below {room}")
            if LAYER[room] == 3 and target != "common":
                broken.append(f"{where}: a program includes {include}, which is not common's")

    order = PROGRAMS + ["common"] + LOWER
    for room in order:
        if room in edges:
            print(f"{room:10} -> {', '.join(sorted(edges[room], key=order.index))}")
        else:
            print(f"{room:10} -> (nothing)")

    # A circle would need an edge that does not point down the ranks; one is searched for
    # all the same, so that a change of LOWER cannot hide one.
    seen, on_path = set(), []

    def visit(room):
        if room in on_path:
            broken.append("circle: " + " -> ".join(on_path[on_path.index(room):] + [room]))
            return
        if room in seen:
            return
        seen.add(room)
        on_path.append(room)
        for target in sorted(edges.get(room, ())):
            visit(target)
        on_path.pop()

    for room in order:
        visit(room)

    if broken:
        print("\n".join(["", "Broken:"] + sorted(set(broken))))
        return 1
    print("\nNo circle; nothing points up; only public headers cross between rooms.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
