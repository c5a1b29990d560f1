#!/usr/bin/python3
"""Replays a program's terminal output into pyte, a VT102-class terminal emulator.

    replay.py OUTPUT_FILE ROWS COLUMNS [AT NEW_ROWS NEW_COLUMNS]...

With AT: the first AT bytes go to a screen of ROWS by COLUMNS, which is then resized to
NEW_ROWS by NEW_COLUMNS (as a terminal window is) before the rest; each further AT (a
count from the start of the output) resizes it again there.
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
        data = output.read()
    fed = 0
    resizes = [int(a) for a in sys.argv[4:]]
    for i in range(0, len(resizes) - 2, 3):
        at, new_rows, new_columns = resizes[i:i + 3]
        stream.feed(data[fed:at])
        fed = at
        screen.resize(new_rows, new_columns)
    stream.feed(data[fed:])
    lines = ["|" + row.rstrip() for row in screen.display]
    lines.append("cursor %d %d" % (screen.cursor.y + 1, screen.cursor.x + 1))
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
