#!/usr/bin/python3
"""bench/chart.py DATA PNG [NOTE]: draws µs per frame against frame size, both on log
scales, one line per run of DATA (the tab-separated table bench/walk writes beside the
chart: size, frames, run, label, median_s, us_per_frame), and writes it to PNG. NOTE
goes under the title. Needs Debian's python3-matplotlib; bench/walk runs it."""
import csv
import sys

import matplotlib

matplotlib.use("Agg")  # no display: the file alone
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FixedLocator, NullLocator  # noqa: E402

# How each run is drawn: the programs in full lines, the floors in C dashed, what a
# user would write instead dotted.
STYLES = {
    "flipsq_file": ("tab:blue", "-", "o"),
    "seqmover": ("tab:red", "-", "s"),
    "whole_copy_limit": ("tab:blue", "--", "^"),
    "copy_limit": ("tab:cyan", "--", "v"),
    "rename_loop": ("tab:red", "--", "D"),
    "safe_move": ("tab:orange", "--", "P"),
    "python_loop": ("tab:green", ":", "o"),
    "python_move": ("tab:olive", ":", "s"),
    "shell_loop": ("tab:gray", ":", "x"),
}


def size_text(size):
    return "%g MiB" % (size / 1048576) if size >= 1048576 else "%g KiB" % (size / 1024)


def read_runs(path):
    runs, frames = {}, {}
    with open(path, newline="") as data:
        for row in csv.DictReader(data, delimiter="\t"):
            run = runs.setdefault(row["run"], {"label": row["label"], "points": []})
            run["points"].append((int(row["size"]), float(row["us_per_frame"])))
            frames[int(row["size"])] = int(row["frames"])
    return runs, frames


def draw(runs, frames, png, note):
    figure, axes = plt.subplots(figsize=(10, 6.5), dpi=100)
    sizes = sorted({size for run in runs.values() for size, _ in run["points"]})
    order = [name for name in STYLES if name in runs] + [n for n in runs if n not in STYLES]
    for name in order:
        run = runs[name]
        points = sorted(run["points"])
        color, line, marker = STYLES.get(name, (None, "-", "."))
        axes.plot([s for s, _ in points], [u for _, u in points], color=color, linestyle=line,
                  marker=marker, markersize=5, linewidth=1.6, label=run["label"])
    axes.set_xscale("log", base=2)
    axes.set_yscale("log")
    axes.xaxis.set_major_locator(FixedLocator(sizes))
    axes.xaxis.set_minor_locator(NullLocator())
    # Each size with its frames per walk: where a walk has fewer, a process start's share
    # of each frame's time is larger.
    axes.set_xticklabels(["%s\n%d frames" % (size_text(s), frames[s]) for s in sizes])
    axes.set_xlabel("frame size, frames per walk")
    axes.set_ylabel("µs per frame (median)")
    axes.set_title("One walk, per frame, by frame size" + ("\n" + note if note else ""),
                   fontsize=11)
    axes.grid(True, which="major", alpha=0.35)
    axes.grid(True, which="minor", axis="y", alpha=0.12)
    axes.legend(fontsize=8, loc="upper left")
    figure.tight_layout()
    figure.savefig(png)


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write("usage: bench/chart.py DATA PNG [NOTE]\n")
        return 2
    runs, frames = read_runs(sys.argv[1])
    if not runs:
        sys.stderr.write("bench/chart.py: no runs in %s\n" % sys.argv[1])
        return 1
    draw(runs, frames, sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
