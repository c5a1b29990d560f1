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


if __name__ == "__main__":
    unittest.main()
