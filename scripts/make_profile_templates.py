#!/usr/bin/env python3
"""Writes the statistics screen's bar, resources/Prefabs/NoteBar.json.

A bar is what a learner looks at here, so each reads at a glance: the
caption on the left, the figure on the right, and under them a thick
rounded track whose fill is green from 70 %, red below 50 % and yellow in
between (the colour the template gives the fill; the controller colours
the rest).

The statistics screen itself (ProfileCanvas.json) is edited by hand now:
its fixed bars, the edge and fade over the scrolling list and the sign-in
card were tuned on screen, past what this script laid out.

Uses the layout helpers of make_home_templates.py. Run it again after
changing the bar; the JSON is what the app reads.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_home_templates as home  # noqa: E402
from make_home_templates import rect, label, GREY3, INK, YELLOW  # noqa: E402


# A full fill is 520 units long; the bar row is 576 wide (the content width),
# the 56 units right of the track carry the star of the star bar.
BAR_W, BAR_H, TRACK_W, TRACK_H = 576, 68, 520, 28


def note_bar():
    track_x = -(BAR_W - TRACK_W) / 2  # the track starts at the row's left edge
    return {"root": {
        "name": "NoteBar",
        "comment": "One statistics bar. The controller sets Text, Percent and the right offset of Amount "
                   "(-520 x (1 - fill)); Amount's own colour is the one for 50 % to 69 %. The star bar shows "
                   "NotebarStar at the end of its row, where the figure of the other bars ends, and moves its figure "
                   "left of it.",
        # The pivot is the track's middle, so the tracks of a column stand
        # centred on the screen and the star's strip hangs off to the right.
        "rect": rect(pivot=[TRACK_W / 2 / BAR_W, 0.5], size=[BAR_W, BAR_H]),
        "children": [
            label("Text", "", 28, rect(anchor=[0, 1], pivot=[0, 1], pos=[0, 0], size=[380, 46]), INK, bold=True,
                  align="left"),
            label("Percent", "", 28, rect(anchor=[1, 1], pivot=[1, 1], pos=[-(BAR_W - TRACK_W), 0], size=[196, 46]),
                  INK, bold=True, align="right"),
            # Where the other bars' figures end; the star bar's figure
            # moves left of it.
            {"name": "NotebarStar", "rect": rect(anchor=[1, 1], pivot=[1, 1], pos=[-56, -4], size=[38, 38]),
             "image": {"picture": "Icons/star", "color": YELLOW, "raycast": False}},
            {"name": "NoteBarTrack",
             "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[track_x, 0], size=[TRACK_W, TRACK_H]),
             "image": {"color": GREY3, "radius": TRACK_H / 2, "raycast": False},
             "children": [
                 {"name": "Amount", "rect": rect(stretch=True),
                  "image": {"color": YELLOW, "radius": TRACK_H / 2, "raycast": False}},
             ]},
        ]}}


if __name__ == "__main__":
    home.write("NoteBar", note_bar())
