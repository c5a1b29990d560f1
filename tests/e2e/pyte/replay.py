#!/usr/bin/python3
"""Replays a program's terminal output into pyte, a VT102-class terminal emulator.

    replay.py OUTPUT_FILE ROWS COLUMNS

Prints the screen pyte ends with: one line a row, "|" and the row's text without its
trailing blanks, then "cursor ROW COLUMN" (counted from 1). UTF-8 throughout.
"""
import sys

import pyte


def main():
    path, rows, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    with open(path, "rb") as output:
        stream.feed(output.read())
    lines = ["|" + row.rstrip() for row in screen.display]
    lines.append("cursor %d %d" % (screen.cursor.y + 1, screen.cursor.x + 1))
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
