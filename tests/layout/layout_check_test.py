#!/usr/bin/env python3
"""The layout check's rules on small trees made by hand: each rule refuses what breaks it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import layout_check as lc  # noqa: E402

ROOT = "/src"


def room(name, folder, links=(), include_dirs=None):
    dirs = include_dirs if include_dirs is not None else [os.path.join(folder, "include"), folder]
    return lc.Room(name, os.path.join(ROOT, folder), set(links),
                   [os.path.normpath(os.path.join(ROOT, d)) for d in dirs])


def tree(*includes, rooms=None):
    """Three rooms, program -> walk -> tty, and the includes given (paths under /src)."""
    rooms = rooms or [room("prog", "prog", ["walk"]), room("walk", "common/walk", ["tty"]),
                      room("tty", "platform/tty")]
    model = lc.Model(ROOT, {r.name: r for r in rooms})
    model.includes = [(os.path.join(ROOT, a), os.path.join(ROOT, b), w) for a, b, w in includes]
    return model


def built_tree(listed_interface=False):
    """Rooms found from a hand-made code model and listing of the targets as built:
    dummy -> files -> tty -> sys_error, the last a header-only (INTERFACE) library that
    files names beside tty; cp437 links nothing. An INTERFACE library for tests above the
    rooms that no room links, and one outside the code's folders, are no rooms. With
    listed_interface the code model lists the INTERFACE libraries too, as a newer CMake
    does."""
    def target(name, kind, folder, deps=()):
        compiled = [] if kind == "INTERFACE_LIBRARY" else [
            {"includes": [{"path": os.path.join(ROOT, folder, "include")},
                          {"path": os.path.join(ROOT, folder)}]}]
        return {"id": name + "::@1", "name": name, "type": kind, "paths": {"source": folder},
                "dependencies": [{"id": d + "::@1"} for d in deps], "compileGroups": compiled}

    targets = [target("dummy", "EXECUTABLE", "dummy", ["files", "tty"]),
               target("files", "STATIC_LIBRARY", "platform/files", ["tty"]),
               target("tty", "STATIC_LIBRARY", "platform/tty"),
               target("cp437", "STATIC_LIBRARY", "platform/cp437")]
    if listed_interface:
        targets += [target("sys_error", "INTERFACE_LIBRARY", "platform/sys_error"),
                    target("internals", "INTERFACE_LIBRARY", "platform"),
                    target("version", "INTERFACE_LIBRARY", ".")]
    built = {"dummy": lc.AsBuilt("EXECUTABLE", ROOT + "/dummy", [], ["files", "version"]),
             "files": lc.AsBuilt("STATIC_LIBRARY", ROOT + "/platform/files", [],
                                 ["tty", "sys_error"]),
             "tty": lc.AsBuilt("STATIC_LIBRARY", ROOT + "/platform/tty", [], ["sys_error"]),
             "cp437": lc.AsBuilt("STATIC_LIBRARY", ROOT + "/platform/cp437"),
             "sys_error": lc.AsBuilt("INTERFACE_LIBRARY", ROOT + "/platform/sys_error",
                                     [ROOT + "/platform/sys_error/include"]),
             "internals": lc.AsBuilt("INTERFACE_LIBRARY", ROOT + "/platform", [ROOT + "/platform"],
                                     ["files", "sys_error"]),
             "version": lc.AsBuilt("INTERFACE_LIBRARY", ROOT, ["/build/generated"])}
    return lc.Model(ROOT, lc.rooms_from(ROOT, {t["id"]: t for t in targets}, built))


PUBLIC_WALK = ("prog/prog.cpp", "common/walk/include/walk/frames.hpp", "walk/frames.hpp")
PUBLIC_TTY = ("common/walk/frames.cpp", "platform/tty/include/tty/signals.hpp", "tty/signals.hpp")


class Rules(unittest.TestCase):
    def assertBroken(self, model, *words):
        broken = lc.check(model)
        self.assertTrue(any(all(w in line for w in words) for line in broken),
                        f"no line with {words} in {broken}")

    def test_includes_down_links_to_public_headers_pass(self):
        self.assertEqual(lc.check(tree(PUBLIC_WALK, PUBLIC_TTY)), [])

    def test_an_include_of_a_room_not_linked_is_refused(self):
        # platform/proc reaching up for common's options: angle or quoted, the same.
        up = ("platform/tty/signals.cpp", "common/walk/include/walk/frames.hpp",
              "walk/frames.hpp")
        self.assertBroken(tree(PUBLIC_WALK, up), "tty does not link walk")
        # Linked only through another room is linked all the same.
        through = ("prog/prog.cpp", "platform/tty/include/tty/signals.hpp", "tty/signals.hpp")
        self.assertEqual(lc.check(tree(through)), [])

    def test_an_internal_header_of_another_room_is_refused(self):
        internal = ("prog/prog.cpp", "common/walk/frames_internal.hpp", "frames_internal.hpp")
        self.assertBroken(tree(internal), "is internal to walk")
        # Its own internals a room may include.
        own = ("common/walk/frames.cpp", "common/walk/frames_internal.hpp", "frames_internal.hpp")
        self.assertEqual(lc.check(tree(own)), [])

    def test_an_include_folder_above_other_rooms_is_refused(self):
        for folder in ["", "common", "platform"]:
            with self.subTest(folder=folder or "the root"):
                rooms = [room("prog", "prog", ["walk"]),
                         room("walk", "common/walk", ["tty"],
                              ["common/walk/include", folder]),
                         room("tty", "platform/tty")]
                self.assertBroken(tree(rooms=rooms), "walk: include folder")
        # A folder inside the room itself, or another room's include folder, is fine.
        rooms = [room("prog", "prog", ["walk"], ["prog", "common/walk/include"]),
                 room("walk", "common/walk", ["tty"]), room("tty", "platform/tty")]
        self.assertEqual(lc.check(tree(rooms=rooms)), [])

    def test_circles_of_links_and_of_units_are_refused(self):
        rooms = [room("prog", "prog", ["walk"]), room("walk", "common/walk", ["tty"]),
                 room("tty", "platform/tty", ["walk"])]
        self.assertBroken(tree(rooms=rooms), "circle of links", "walk", "tty")
        a_to_b = ("common/walk/failure.cpp", "common/walk/include/walk/counts.hpp", "walk/counts.hpp")
        b_to_a = ("common/walk/counts.cpp", "common/walk/failure_internal.hpp", "failure_internal.hpp")
        self.assertBroken(tree(a_to_b, b_to_a), "circle of includes", "walk/failure",
                          "walk/counts")
        self.assertEqual(lc.check(tree(a_to_b)), [])

    def test_an_include_naming_a_room_that_no_folder_reaches_is_refused(self):
        # "doscmd/command_words.h" with no root on the include path: an internal header
        # named past the links. A system header is left to the compiler.
        with tempfile.TemporaryDirectory() as top:
            top = os.path.realpath(top)
            for name, text in [("common/walk/command.cpp",
                                '#include <signal.h>\n#include "doscmd/command_words.h"\n'),
                               ("doscmd/command_words.h", "")]:
                os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
                open(os.path.join(top, name), "w").write(text)
            rooms = {"walk": lc.Room("walk", os.path.join(top, "common/walk")),
                     "doscmd": lc.Room("doscmd", os.path.join(top, "doscmd"))}
            model = lc.Model(top, rooms)
            source = os.path.join(top, "common/walk/command.cpp")
            model.includes, model.unreached = lc.resolve_includes(
                model, [(source, [], [os.path.join(top, "common/walk/include")])])
            self.assertEqual(model.unreached, [(source, "doscmd/command_words.h")])
            self.assertBroken(model, "common/walk/command.cpp", "doscmd/command_words.h",
                              "no include folder")

    def test_layers_come_from_the_links(self):
        self.assertEqual(lc.layers(tree()), {"prog": 2, "walk": 1, "tty": 0})

    def test_units_are_drawn_by_layer_within_their_room(self):
        # walk/ending includes walk/counts, which includes tty's header: counts is below
        # ending in walk; what a unit includes of another room is the rooms' line.
        model = tree(("common/walk/ending.cpp", "common/walk/include/walk/counts.hpp",
                      "walk/counts.hpp"),
                     ("common/walk/counts.cpp", "common/walk/include/walk/counts.hpp",
                      "walk/counts.hpp"),
                     ("common/walk/counts.cpp", "platform/tty/include/tty/signals.hpp",
                      "tty/signals.hpp"))
        self.assertEqual(lc.describe_units(model)[1:],
                         ["walk", "  1  ending: counts", "  0  counts", "tty", "  0  signals"])



class HeaderOnlyRooms(unittest.TestCase):
    """An INTERFACE library of the code that a room links is a room like the others,
    though CMake 3.25's code model does not list it."""

    def test_a_header_only_room_is_drawn_at_its_layer(self):
        for listed in (False, True):
            with self.subTest(listed_in_code_model=listed):
                model = built_tree(listed_interface=listed)
                self.assertEqual(sorted(model.rooms), ["cp437", "dummy", "files", "sys_error", "tty"])
                self.assertEqual(model.rooms["sys_error"].include_dirs,
                                 [ROOT + "/platform/sys_error/include"])
                # files names sys_error beside tty, which brings it already.
                self.assertEqual({n: r.links for n, r in model.rooms.items()},
                                 {"dummy": {"files"}, "files": {"tty"}, "tty": {"sys_error"},
                                  "sys_error": set(), "cp437": set()})
                self.assertEqual(lc.layers(model),
                                 {"dummy": 3, "files": 2, "tty": 1, "sys_error": 0, "cp437": 0})
                model.includes = [(ROOT + "/platform/tty/signals.cpp",
                                   ROOT + "/platform/sys_error/include/sys_error/sys_error.hpp",
                                   "sys_error/sys_error.hpp")]
                lines = lc.describe(model)
                self.assertIn("layer 0  sys_error        links nothing; includes nothing", lines)
                self.assertIn("layer 1  tty              links sys_error; includes sys_error",
                              lines)
                self.assertEqual(lc.check(model), [])

    def test_an_include_of_its_header_needs_a_link_to_it(self):
        public = ROOT + "/platform/sys_error/include/sys_error/sys_error.hpp"
        internal = ROOT + "/platform/sys_error/errno_names.hpp"
        cases = [("platform/cp437/cp437.cpp", public, "cp437 does not link sys_error"),
                 ("dummy/dummy.cpp", public, None),  # linked through files and tty
                 ("platform/tty/tty.cpp", internal, "is internal to sys_error")]
        for including, included, refusal in cases:
            with self.subTest(including=including, included=included):
                model = built_tree()
                model.includes = [(ROOT + "/" + including, included, "sys_error/sys_error.hpp")]
                if refusal:
                    self.assertTrue(any(refusal in line for line in lc.check(model)),
                                    lc.check(model))
                else:
                    self.assertEqual(lc.check(model), [])

    def test_a_header_of_it_that_includes_a_room_above_is_refused(self):
        # The room has no source of its own: its header is followed from tty's source, and
        # what it includes is its own include.
        with tempfile.TemporaryDirectory() as top:
            top = os.path.realpath(top)
            header = "platform/sys_error/include/sys_error/sys_error.hpp"
            for name, text in [("platform/tty/tty.cpp", "#include <sys_error/sys_error.hpp>\n"),
                               (header, '#include "tty/signals.hpp"\n'),
                               ("platform/tty/include/tty/signals.hpp", "")]:
                os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
                open(os.path.join(top, name), "w").write(text)
            targets = {"tty": {"id": "tty", "name": "tty", "type": "STATIC_LIBRARY",
                               "paths": {"source": "platform/tty"}}}
            built = {"tty": lc.AsBuilt("STATIC_LIBRARY", top + "/platform/tty", [], ["sys_error"]),
                     "sys_error": lc.AsBuilt("INTERFACE_LIBRARY", top + "/platform/sys_error",
                                             [top + "/platform/sys_error/include"])}
            model = lc.Model(top, lc.rooms_from(top, targets, built))
            dirs = [top + "/platform/tty/include", top + "/platform/sys_error/include"]
            model.includes, model.unreached = lc.resolve_includes(
                model, [(top + "/platform/tty/tty.cpp", [], dirs)])
            self.assertEqual(lc.check(model),
                             [f"{header}: #include tty/signals.hpp: sys_error does not link tty"])


if __name__ == "__main__":
    unittest.main()
