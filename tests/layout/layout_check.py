#!/usr/bin/env python3
"""The rooms of the tree, their units, and the rules between them, as the build sees them.

    tests/layout/layout_check.py SOURCE_DIR MODEL_DIR [--units]

Configures SOURCE_DIR once more into MODEL_DIR (no compiling: the programs' targets
only, with CMake's file API asked for its code model, and targets_as_built.cmake read in
to list every target with its links as the configure holds them), then reads what the
compilers are told and what the targets link:

  - a room is a library or program target of the programs' own code (tests, benchmarks
    and generated files are not rooms), its folder the one its CMakeLists.txt is in;
    a header-only (INTERFACE) library is one where a room links it, its include folders
    the ones it gives those that link it (CMake 3.25's code model lists no INTERFACE
    library: the configure's own listing does);
  - a unit is a source or header of a room by the stem of its name ("console.cpp",
    "console.hpp" and "console_internal.hpp" are the unit "console");
  - each #include, quoted or angle, is resolved as the compiler resolves it, with the
    include folders of the compile command of each source that reaches it.

Rules, each broken one printed with the include or the folder that breaks it, exit
status 1:

  1. no include folder of a room is the source tree's root, or a folder above a room
     other than its own (so that no header can be named past the links);
  2. a room includes another room's header only where it links that room (directly or
     through others): what it may not link it may not include;
  3. a header a room includes from another is in that room's public folder (include/);
  4. no circle in the links between rooms, nor in the includes between units;
  5. an include that names a room's folder ("doscmd/command_words.h") is reached
     through the include folders the source is given (else it names a header past
     the links, which only a folder above the rooms would have let it reach);

and prints the rooms by layer, the layers derived from the links alone (a room is one
layer above the highest it links), with the rooms each includes; with --units also each
room's units by layer within it, with the units of the room each includes. The checks work on a
plain model (rooms, links, includes) that tests can make by hand (layout_check_test.py).
"""
import json
import os
import re
import shlex
import subprocess
import sys
from dataclasses import dataclass, field

# The folders of the programs' own code; everything else of the tree is not a room.
CODE_TOPS = ("platform", "common", "doscmd", "flipsq", "seqmover", "dummy")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
# The code model's targets that are rooms (a newer CMake lists INTERFACE libraries too).
ROOM_TYPES = ("STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "EXECUTABLE",
              "INTERFACE_LIBRARY")
# What the configure is given to list every target as built, and the listing it writes.
TARGETS_AS_BUILT_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       "targets_as_built.cmake")
TARGETS_AS_BUILT = "targets_as_built.txt"


@dataclass
class Room:
    name: str
    folder: str  # absolute
    links: set = field(default_factory=set)  # names of rooms linked directly
    include_dirs: list = field(default_factory=list)  # absolute, as the compiler gets them


@dataclass
class AsBuilt:
    """A target as the configure holds it (targets_as_built.cmake): an INTERFACE library's
    include folders, and the targets it, or another, names in its links."""
    kind: str  # INTERFACE_LIBRARY, STATIC_LIBRARY, EXECUTABLE, ...
    folder: str  # absolute: the folder of the CMakeLists.txt that makes it
    include_dirs: list = field(default_factory=list)
    links: list = field(default_factory=list)


@dataclass
class Model:
    root: str
    rooms: dict  # name -> Room
    # (including file, included file, as written), both absolute
    includes: list = field(default_factory=list)
    # (including file, as written): includes that name a room's folder ("doscmd/x.h")
    # but that no include folder of the source reaches
    unreached: list = field(default_factory=list)


# --- Reading the build's view ------------------------------------------------------


def configure(source, model_dir):
    query = os.path.join(model_dir, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    open(query, "w").close()
    subprocess.run(["cmake", "-S", source, "-B", model_dir, "-DBUILD_TESTING=OFF",
                    "-DSEQ_BENCH=OFF", "--no-warn-unused-cli", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                    "-DCMAKE_PROJECT_INCLUDE=" + TARGETS_AS_BUILT_SCRIPT],
                   check=True, stdout=subprocess.DEVNULL)


def in_code(root, path):
    rel = os.path.relpath(path, root)
    return not rel.startswith("..") and rel.split(os.sep)[0] in CODE_TOPS


def read_targets(source, model_dir):
    reply = os.path.join(model_dir, ".cmake", "api", "v1", "reply")
    index = max(n for n in os.listdir(reply) if n.startswith("index-"))
    codemodel_file = next(o["jsonFile"] for o in json.load(open(os.path.join(reply, index)))["objects"]
                          if o["kind"] == "codemodel")
    config = json.load(open(os.path.join(reply, codemodel_file)))["configurations"][0]
    # CMake 4.2 lists every INTERFACE library, among the "abstract" targets, and imported
    # ones there too (those are not the code's).
    targets = {}
    for ref in config["targets"] + config.get("abstractTargets", []):
        t = json.load(open(os.path.join(reply, ref["jsonFile"])))
        if not t.get("imported"):
            targets[t["id"]] = t
    return targets


def read_targets_as_built(model_dir):
    """name -> AsBuilt, from the listing targets_as_built.cmake writes in the configure."""
    built = {}
    with open(os.path.join(model_dir, TARGETS_AS_BUILT)) as listing:
        lines = listing.read().splitlines()
    for line in lines:
        name, kind, folder, includes, links = line.split("\t")
        built[name] = AsBuilt(kind, folder, [d for d in includes.split(";") if d],
                              [l for l in links.split(";") if l])
    return built


def model_from_build(source, model_dir):
    root = os.path.realpath(source)
    model = Model(root, rooms_from(root, read_targets(source, model_dir),
                                   read_targets_as_built(model_dir)))
    model.includes, model.unreached = resolve_includes(model, compiled_sources(model_dir, root))
    return model


def rooms_from(root, targets, built):
    """The rooms, from the code model's targets and the listing of every target as built."""
    # A room is a folder of the code with the targets its CMakeLists.txt makes (doscmd's
    # library and its program are one room).
    rooms, room_of_target, listed_header_only = {}, {}, {}
    for tid, t in targets.items():
        if t["type"] not in ROOM_TYPES:
            continue
        folder = os.path.realpath(os.path.join(root, t["paths"]["source"]))
        if not in_code(root, folder):
            continue
        if t["type"] == "INTERFACE_LIBRARY":
            listed_header_only[t["name"]] = folder  # a room only where a room links it
            continue
        room = room_in(rooms, folder)
        for group in t.get("compileGroups", []):
            add_include_dirs(room, [inc["path"] for inc in group.get("includes", [])])
        room_of_target[tid] = room
    for tid, room in room_of_target.items():
        room.links |= {room_of_target[d].name for d in direct_links(targets, tid)
                       if d in room_of_target and room_of_target[d] is not room}
    room_of_name = {targets[tid]["name"]: room for tid, room in room_of_target.items()}
    add_header_only_rooms(root, rooms, room_of_name, built, listed_header_only)
    return rooms


def room_in(rooms, folder):
    name = os.path.basename(folder)
    return rooms.setdefault(name, Room(name, folder))


def add_include_dirs(room, dirs):
    for d in dirs:
        path = os.path.realpath(d)
        if path not in room.include_dirs:
            room.include_dirs.append(path)


def add_header_only_rooms(root, rooms, room_of_name, built, listed):
    """The INTERFACE libraries of the code that its rooms link (directly or through one
    another) as rooms, with their include folders and the links to and from them, as the
    configure lists them (built). The code model of CMake 3.25 leaves them out; a newer
    one lists them (listed: name -> folder), and then each is the room of the folder the
    code model gives, once. An INTERFACE library no room links (the tests'
    common_internals) is not a room."""
    folder_of = {n: os.path.realpath(b.folder) for n, b in built.items()
                 if b.kind == "INTERFACE_LIBRARY"}
    folder_of.update(listed)
    header_only = {n for n, f in folder_of.items() if in_code(root, f)}
    linked = linked_header_only(room_of_name, built, header_only)
    for n in sorted(linked):
        room = room_in(rooms, folder_of[n])
        add_include_dirs(room, built[n].include_dirs if n in built else [])
        room_of_name[n] = room
    for n, room in room_of_name.items():
        for l in built[n].links if n in built else ():
            if l in room_of_name and (n in linked or l in linked) and room_of_name[l] is not room:
                room.links.add(room_of_name[l].name)
    drop_brought_links(rooms, {room_of_name[n].name for n in linked})


def linked_header_only(room_of_name, built, header_only):
    """The INTERFACE libraries of header_only that a room links, or one of them does."""
    linked, todo = set(), [n for n in room_of_name if n not in header_only]
    while todo:
        n = todo.pop()
        for l in built[n].links if n in built else ():
            if l in header_only and l not in linked:
                linked.add(l)
                todo.append(l)
    return linked


def drop_brought_links(rooms, header_only):
    """Each room's links to the header_only rooms without those another of its links
    brings, as direct_links leaves the others: console links sys_error beside tty, which
    links it already."""
    for room in rooms.values():
        room.links = {l for l in room.links
                      if l not in header_only or l not in closure(rooms, room.links - {l})}


def closure(rooms, names):
    seen, todo = set(), list(names)
    while todo:
        r = todo.pop()
        if r not in seen and r in rooms:
            seen.add(r)
            todo.extend(rooms[r].links)
    return seen


def direct_links(targets, tid):
    """The targets tid links that none of the others it links brings already. A
    program's dependencies hold every library of its link line, and a static library's
    those its target_link_libraries names together with what their PUBLIC links bring
    (the private links of a static library go on with it): what one of them brings is
    not a link of tid's own."""
    deps = {d["id"] for d in targets[tid].get("dependencies", [])}
    brought = set()
    for d in deps:
        brought |= {x["id"] for x in targets[d].get("dependencies", [])} if d in targets else set()
    return deps - brought


def compiled_sources(model_dir, root):
    """(source, include folders in the compiler's order) for each compile command."""
    out = []
    for entry in json.load(open(os.path.join(model_dir, "compile_commands.json"))):
        path = os.path.realpath(entry["file"])
        if not in_code(root, path):
            continue
        args = entry.get("arguments") or shlex.split(entry["command"])
        dirs, quote_dirs = [], []
        i = 0
        while i < len(args):
            a = args[i]
            for flag, into in (("-I", dirs), ("-isystem", dirs), ("-iquote", quote_dirs)):
                if a == flag and i + 1 < len(args):
                    into.append(os.path.realpath(os.path.join(entry["directory"], args[i + 1])))
                    i += 1
                elif a.startswith(flag) and len(a) > len(flag) and flag != "-isystem":
                    into.append(os.path.realpath(os.path.join(entry["directory"], a[len(flag):])))
            i += 1
        out.append((path, quote_dirs, dirs))
    return out


def resolve(name, quoted, including, quote_dirs, dirs):
    candidates = ([os.path.dirname(including)] + quote_dirs if quoted else []) + dirs
    for d in candidates:
        path = os.path.realpath(os.path.join(d, name))
        if os.path.isfile(path):
            return path
    return None


def resolve_includes(model, sources):
    """Every include of the code, followed from each compiled source through the
    headers it reaches, with that source's include folders; and those that name a
    room's folder but resolve to no file (the compiler's own folders are not known
    here, so an include naming no room is left to the compiler)."""
    found, unreached = set(), set()
    room_names = set(model.rooms) | set(CODE_TOPS)
    for source, quote_dirs, dirs in sources:
        todo, seen = [source], set()
        while todo:
            path = todo.pop()
            if path in seen:
                continue
            seen.add(path)
            try:
                text = open(path, encoding="utf-8", errors="replace").read()
            except OSError:
                continue
            for bracket, name in INCLUDE.findall(text):
                target = resolve(name, bracket == '"', path, quote_dirs, dirs)
                if target and in_code(model.root, target):
                    found.add((path, target, name))
                    todo.append(target)
                elif target is None and name.split("/")[0] in room_names:
                    unreached.add((path, name))
    return sorted(found), sorted(unreached)


# --- The rules on the model --------------------------------------------------------


def room_of(model, path):
    """The room whose folder holds path most closely; None outside every room."""
    best = None
    for room in model.rooms.values():
        if path == room.folder or path.startswith(room.folder + os.sep):
            if best is None or len(room.folder) > len(best.folder):
                best = room
    return best


def is_public(room, path):
    return path.startswith(os.path.join(room.folder, "include") + os.sep)


def unit_of(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem[: -len("_internal")] if stem.endswith("_internal") else stem


def linked_closure(model, name):
    return closure(model.rooms, model.rooms[name].links)


def circles(edges):
    """Each circle found in a graph {node: set(node)}, as a list of its nodes."""
    found, state, path = [], {}, []

    def visit(n):
        state[n] = "open"
        path.append(n)
        for m in sorted(edges.get(n, ())):
            if state.get(m) == "open":
                found.append(path[path.index(m):] + [m])
            elif m not in state:
                visit(m)
        path.pop()
        state[n] = "done"

    for n in sorted(edges):
        if n not in state:
            visit(n)
    return found


def rel(model, path):
    return os.path.relpath(path, model.root)


def check(model):
    """The broken rules, each a line; none when the layout holds."""
    broken = []
    for room in model.rooms.values():
        for d in room.include_dirs:
            # A folder above a room lets any header of the rooms under it be named.
            under = sorted(r.name for r in model.rooms.values() if r.folder.startswith(d + os.sep))
            if under:
                broken.append(f"{room.name}: include folder {rel(model, d)} is above "
                              f"{', '.join(under)}: their headers can be named past the links")
    for r in circles({n: r.links for n, r in model.rooms.items()}):
        broken.append("circle of links: " + " -> ".join(r))

    for including, included, written in model.includes:
        a, b = room_of(model, including), room_of(model, included)
        if a is None or b is None or a is b:
            continue
        where = f"{rel(model, including)}: #include {written}"
        if b.name not in linked_closure(model, a.name):
            broken.append(f"{where}: {a.name} does not link {b.name}")
        if not is_public(b, included):
            broken.append(f"{where}: {rel(model, included)} is internal to {b.name}")
    for c in circles(unit_edges(model)):
        broken.append("circle of includes: " + " -> ".join(f"{r}/{u}" for r, u in c))
    for including, written in model.unreached:
        broken.append(f"{rel(model, including)}: #include {written}: no include folder it is "
                      f"given reaches it (a public header of a room it links, or its own)")
    return sorted(set(broken))


def unit_edges(model):
    """The includes between units: {(room, unit): set((room, unit))}, a unit's own
    headers apart."""
    edges = {}
    for including, included, _ in model.includes:
        a, b = room_of(model, including), room_of(model, included)
        if a is None or b is None:
            continue
        ua, ub = (a.name, unit_of(including)), (b.name, unit_of(included))
        if ua != ub:
            edges.setdefault(ua, set()).add(ub)
    return edges


def layers_of(edges, nodes):
    """Each node's layer in a graph {node: set(node)}: 0 for one that points at none of
    `nodes`, else one above the highest it points at (a circle counts its nodes once)."""
    layer = {}

    def of(n, path=()):
        if n in layer:
            return layer[n]
        if n in path:
            return 0
        below = [m for m in edges.get(n, ()) if m in nodes]
        layer[n] = 1 + max((of(m, path + (n,)) for m in below), default=-1)
        return layer[n]

    for n in nodes:
        of(n)
    return layer


def layers(model):
    """Each room's layer: 0 for one that links nothing, else one above the highest it
    links (a circle, reported by check, counts its rooms once)."""
    return layers_of({n: r.links for n, r in model.rooms.items()}, set(model.rooms))


def describe(model):
    layer = layers(model)
    included = {}
    for including, target, _ in model.includes:
        a, b = room_of(model, including), room_of(model, target)
        if a and b and a is not b:
            included.setdefault(a.name, set()).add(b.name)
    lines = ["Rooms by layer; each links the rooms named (and what they bring), and includes "
             "headers of those after \"includes\"."]
    for n in sorted(model.rooms, key=lambda n: (-layer[n], n)):
        links = ", ".join(sorted(model.rooms[n].links)) or "nothing"
        incs = ", ".join(sorted(included.get(n, ()))) or "nothing"
        lines.append(f"layer {layer[n]}  {n:16} links {links}; includes {incs}")
    return lines


def describe_units(model):
    """Each room's units by layer within the room, each with the units of its own room
    it includes (what a unit includes of other rooms the rooms' lines tell)."""
    edges = unit_edges(model)
    units = {}
    for including, included, _ in model.includes:
        for path in (including, included):
            r = room_of(model, path)
            if r is not None:
                units.setdefault(r.name, set()).add(unit_of(path))
    room_layer = layers(model)
    lines = ["Units by room, each room's by layer within it; each unit is followed by the "
             "units of its room it includes."]
    for n in sorted(units, key=lambda n: (-room_layer.get(n, 0), n)):
        inside = {u: {v for r, v in edges.get((n, u), ()) if r == n} for u in units[n]}
        layer = layers_of(inside, set(inside))
        lines.append(n)
        for u in sorted(inside, key=lambda u: (-layer[u], u)):
            below = ", ".join(sorted(inside[u]))
            lines.append(f"  {layer[u]}  {u}" + (f": {below}" if below else ""))
    return lines


def main(argv):
    args = [a for a in argv[1:] if a != "--units"]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    source, model_dir = os.path.abspath(args[0]), os.path.abspath(args[1])
    configure(source, model_dir)
    model = model_from_build(source, model_dir)
    print("\n".join(describe(model)))
    if "--units" in argv[1:]:
        print("\n".join([""] + describe_units(model)))
    broken = check(model)
    if broken:
        print("\n".join(["", "Broken:"] + broken))
        return 1
    print("\nNo circle between rooms or units; every include crosses a link, downwards, to a "
          "public header; no include folder reaches past a room.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
