#!/usr/bin/env python3
"""Writes the mix-ups view's template, resources/Prefabs/MixupPanel.json.

The statistics screen opens it over its own panel for the group it shows
(notes or chords). From the top: the top bar with a back button and the
group's chip; the three pairs mixed up most often, in words; a heat map with
the note played down the side and the answer across the top, the diagonal
(right answers) muted; and the bottom action slot: the weak-notes button (or
why there is none) for notes, the ROOTS | TYPES switch for chords. A fresh
profile sees the bear and a line on what will show up here instead.

Everything sits on the 640 x 1136 grid (margin 32, content 576) and reads at
that width; the controller fills the texts and colours the cells. Run it
again after changing the layout; the JSON is what the app reads.
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache folder beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_home_templates as home  # noqa: E402
from make_home_templates import BLUE, CLEAR, GREY3, INK, WHITE, label, rect  # noqa: E402

MARGIN, CONTENT = 32, 576
NOTE_NAMES = ["C", "D\u266d", "D", "E\u266d", "E", "F", "G\u266d", "G", "A\u266d", "A", "B\u266d", "B"]
TYPE_NAMES = ["Maj", "Min", "Aug", "Dim", "Sus4"]

# Where things sit, measured down from the top of the canvas. The sentences
# need no heading: the title says what they are.
PAIR_Y, PAIR_H, PAIR_PITCH = 120, 68, 76  # room for a long chord pair on two lines
AXIS_Y = 352
GRID_Y = 404                               # the column heads; the cells follow
HEAD_H = 46
NOTE_CELL, NOTE_HEAD_W = 44, 48            # 48 + 12 x 44 = 576, the content width
TYPE_CELL, TYPE_HEAD_W = 88, 96            # 96 + 5 x 88 = 536, centred
CELL_GAP = 2
BOTTOM_Y = 1000                            # the bottom action slot, 96 tall


def top(x, y, w, h):
    """A rectangle by its left edge x and top edge y, both from the canvas's top left."""
    return rect(anchor=[0, 1], pivot=[0, 1], pos=[x, -y], size=[w, h])


def grid(name, names, cell, head_w, head_size, count_size):
    """A square heat map: a head per column and per row, and a cell with its
    count label for every pair (row = played, column = answered)."""
    n = len(names)
    width = head_w + n * cell
    left = (640 - width) / 2
    views = []
    for k, text in enumerate(names):
        views.append(label("%sColHead-%d" % (name, k), text, head_size,
                           top(left + head_w + k * cell, 0, cell, HEAD_H), INK, bold=True))
        views.append(label("%sRowHead-%d" % (name, k), text, head_size,
                           top(left, HEAD_H + k * cell, head_w - 8, cell), INK, bold=True, align="right"))
    for r in range(n):
        for c in range(n):
            views.append({"name": "%sCell-%d-%d" % (name, r, c),
                          "rect": top(left + head_w + c * cell + CELL_GAP / 2, HEAD_H + r * cell + CELL_GAP / 2,
                                      cell - CELL_GAP, cell - CELL_GAP),
                          "image": {"color": [246, 246, 246], "radius": 6, "raycast": False},
                          "children": [label("%sCount-%d-%d" % (name, r, c), "", count_size, rect(stretch=True), INK,
                                             bold=True)]})
    return {"name": name, "rect": rect(anchor_min=[0, 1], anchor_max=[1, 1], pivot=[0.5, 1], pos=[0, -GRID_Y],
                                       size=[0, HEAD_H + n * cell]),
            "children": views}


def pair_card(k):
    return {"name": "MixupPair%d" % k, "rect": top(MARGIN, PAIR_Y + k * PAIR_PITCH, CONTENT, PAIR_H),
            "image": {"color": GREY3, "radius": 14, "raycast": False},
            "children": [
                # A strip in the heat map's red marks the worst pair.
                {"name": "MixupPair%dMark" % k, "rect": rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[0, 0],
                                                             size=[8, PAIR_H]),
                 "image": {"color": [230, 90, 90], "radius": 4, "raycast": False}},
                label("MixupPair%dText" % k, "", 28, rect(stretch=True, inset=[24, 0, 16, 0]), INK, align="left",
                      wrap=True),
            ]}


def content():
    """What a profile with answers sees."""
    return {"name": "MixupContent", "rect": rect(stretch=True), "children": [
        pair_card(0), pair_card(1), pair_card(2),
        label("MixupAxisPlayed", "PLAYED \u2193", 28, top(MARGIN, AXIS_Y, 280, 46), INK, bold=True, align="left"),
        label("MixupAxisAnswered", "YOUR ANSWER \u2192", 28, top(640 - MARGIN - 296, AXIS_Y, 296, 46), INK,
              bold=True, align="right"),
        grid("MixupGrid", NOTE_NAMES, NOTE_CELL, NOTE_HEAD_W, 24, 22),
        dict(grid("MixupTypeGrid", TYPE_NAMES, TYPE_CELL, TYPE_HEAD_W, 24, 28), active=False),
    ]}


def empty_state():
    """A fresh profile: nothing counted yet."""
    return {"name": "MixupEmpty", "rect": rect(stretch=True), "active": False, "children": [
        {"name": "MixupEmptyBear", "rect": top(200, 216, 240, 240),
         "image": {"picture": "Vevorer/1", "raycast": False}},
        label("MixupEmptyTitle", "No mix-ups yet", 45, top(MARGIN, 488, CONTENT, 66), INK, bold=True),
        label("MixupEmptyText", "", 32, top(MARGIN + 16, 570, CONTENT - 32, 180), INK, wrap=True),
    ]}


def bottom_slot():
    return {"name": "MixupBottom", "rect": rect(stretch=True), "children": [
        {"name": "MixupPractiseButton", "rect": top(MARGIN, BOTTOM_Y, CONTENT, 96),
         "image": {"color": BLUE, "radius": 48, "shadow": True},
         "button": {"onClick": "MixupManager.PractiseWeakNotes"},
         "children": [label("MixupPractiseButtonText", "Practise weak notes", 35, rect(stretch=True), WHITE,
                            bold=True)]},
        # Shown instead of the button when there is nothing to practise, on
        # the page's own white.
        {"name": "MixupPractiseNote", "rect": top(MARGIN, BOTTOM_Y, CONTENT, 96), "active": False,
         "image": {"color": WHITE, "raycast": False},
         "children": [label("MixupPractiseText", "", 28, rect(stretch=True, inset=[0, 8, 0, 8]), INK, wrap=True)]},
        dict(home.mode_switch("MixupSwitch", -(BOTTOM_Y + 16), (
            ("MixupRootsButton", "ROOTS", "MixupRootsImage", "MixupManager.ShowRoots"),
            ("MixupTypesButton", "TYPES", "MixupTypesImage", "MixupManager.ShowTypes"))), active=False),
    ]}


def top_bar():
    return [
        {"include": "Prefabs/Parts/TopBar", "name": "MixupTopBar", "bind": {"BackButton": "MixupManager.Close"},
         "views": {"BackButton": {"name": "MixupBackButton"}, "BackIcon": {"name": "MixupBackIcon"},
                   "TopBarTitle": {"name": "MixupTitle", "label": {"text": "Mix-ups"}}}},
        # A chip, not a pill: it names the group and is not for tapping.
        {"name": "MixupGroupChip", "rect": rect(anchor=[1, 1], pivot=[1, 0.5], pos=[-MARGIN, -52], size=[168, 48]),
         "image": {"color": GREY3, "radius": 14, "raycast": False},
         "children": [label("MixupGroupText", "NOTES", 28, rect(stretch=True), INK, bold=True)]},
        {"name": "MixupDivider", "rect": rect(anchor_min=[0, 1], anchor_max=[1, 1], pivot=[0.5, 1], pos=[0, -104],
                                              size=[0, 4]),
         "image": {"color": [43, 52, 64, 15], "raycast": False}},
    ]


def mixup_panel():
    return {"root": {
        "name": "MixupPanel",
        "comment": "The mix-ups of one group, opened over the statistics panel. Written by "
                   "scripts/make_mixup_template.py.",
        "rect": rect(stretch=True),
        # Opaque and catching taps, so nothing of the statistics under it is reachable.
        "image": {"color": WHITE},
        "components": [{"type": "MixupManager"}],
        "children": [content(), empty_state(), bottom_slot()] + top_bar(),
    }}


if __name__ == "__main__":
    home.write("MixupPanel", mixup_panel())
