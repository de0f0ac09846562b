#!/usr/bin/python3
"""Screenshots of the whole display every 50 ms from a launcher's start.

Usage: first_frames.py FOLDER [SECONDS]

Writes FOLDER/ready once it can capture, then waits for FOLDER/t0 (the start
time in milliseconds since the epoch, written right after exec). From then
on it grabs the display's root window every 50 ms, keeps each frame up to
and including the first one that shows the page as FOLDER/<ms>.png (a frame
equal to the one before is not written again), and stops there or after
SECONDS (default 20). It prints
  first_page_frame_ms <ms, or - when the page never showed>
  colours_before_page <every colour seen before the page>
  grab_step_ms <the median time between two grabs>
A frame shows the page once it holds more than a few colours: a bare display,
an empty window and a window in one colour hold one or two each.
"""
import os
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

PAGE_COLOURS = 64
STEP = 0.05
SAMPLE = 97  # one pixel in SAMPLE is enough to tell a flat frame from the page


def main():
    folder = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    root = Gdk.get_default_root_window()
    width, height = root.get_width(), root.get_height()
    open(os.path.join(folder, "ready"), "w").close()
    t0_file = os.path.join(folder, "t0")
    while not os.path.exists(t0_file) or os.path.getsize(t0_file) == 0:
        time.sleep(0.001)
    with open(t0_file) as f:
        t0 = int(f.read().strip()) / 1000.0

    seen = set()
    grabs = []
    last = None
    first = "-"
    tick = 0
    while True:
        due = t0 + tick * STEP
        tick += 1
        now = time.time()
        if now - t0 > seconds:
            break
        if due > now:
            time.sleep(due - now)
        at = int((time.time() - t0) * 1000)
        frame = Gdk.pixbuf_get_from_window(root, 0, 0, width, height)
        if frame is None:
            continue
        pixels = frame.get_pixels()
        # Writing every frame would slow the grabs down; an unchanged one adds
        # nothing to see.
        digest = hash(pixels)
        if digest != last:
            frame.savev(os.path.join(folder, "%05d.png" % at), "png", ["compression"], ["1"])
            last = digest
        grabs.append(at)
        step = frame.get_n_channels()
        colours = {bytes(pixels[i:i + 3]) for i in range(0, len(pixels) - 2, step * SAMPLE)}
        if len(colours) > PAGE_COLOURS:
            first = str(at)
            break
        seen |= colours
    print("first_page_frame_ms", first)
    gaps = [b - a for a, b in zip(grabs, grabs[1:])]
    print("grab_step_ms", sorted(gaps)[len(gaps) // 2] if gaps else "-")
    print("colours_before_page", " ".join(sorted("#" + c.hex() for c in seen)) or "-")


if __name__ == "__main__":
    main()
