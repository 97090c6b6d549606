#!/usr/bin/env python3
"""Writes the lesson map's item templates (resources/Prefabs/DAY.json, QUIZ.json,
DAY_CHORD.json, QUIZ_CHORD.json). The chord lesson screen (LessonChordPanel.json)
and the game screen (GamePanel.json) are written by hand.

An item is a 576 x 184 day card. The home controller lays out the inside of a
card when it fills it in (title size, note chips, where the stars sit), so the
rectangles here are starting points; the looks (colours, radii, icons) are
decided here. Run it again after changing a look; the JSON is what the app reads.
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache folder beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_home_templates import write  # noqa: E402

INK = [43, 52, 64]
WHITE = [255, 255, 255]
BLUE = [54, 133, 181]
GREEN = [95, 207, 128]
YELLOW = [255, 207, 33]
GREY = [208, 208, 208]
GREY2 = [173, 173, 173]
GREY3 = [232, 232, 232]
CLEAR = [255, 255, 255, 0]

CARD_W, CARD_H = 576, 184
# The card hangs 4 units below its row so that the first card starts just
# under the divider of the top bar.
CARD_PIVOT = [0.5, 1 + 4 / CARD_H]


def top_left(x, y, w, h):
    return {"anchor": [0, 1], "pivot": [0, 1], "pos": [x, -y], "size": [w, h]}


def badge(name, fill, picture, shown):
    # The status badge: r 36 at x 64, centred on the card.
    return {"name": name, "active": shown,
            "rect": {"anchor": [0, 0.5], "pivot": [0.5, 0.5], "pos": [64, 0], "size": [72, 72]},
            "image": {"color": fill, "radius": 36, "raycast": False},
            "children": [{"name": name + "Icon", "rect": {"size": [40, 40]},
                          "image": {"picture": picture, "color": WHITE, "raycast": False}}]}


def title():
    return {"name": "MainText", "rect": top_left(128, 20, 424, 54),
            "label": {"text": "", "size": 35, "color": INK, "align": "topLeft", "bold": True, "rich": False,
                      "wrap": True}}


def lesson_text(shown, drawn):
    # With chips the label only carries the text; the chips show it.
    color = INK if drawn else INK + [0]
    return {"name": "LessonText", "active": shown, "rect": top_left(128, 86, 424, 48),
            "label": {"text": "", "size": 32, "color": color, "align": "left", "bold": False, "rich": False,
                      "wrap": True}}


def chips():
    return {"name": "LessonChips", "rect": top_left(128, 86, 424, 48)}


def stars(shown):
    children = []
    for j in range(3):
        x = -24 - 54 * (2 - j)
        at = {"anchor": [1, 0.5], "pivot": [0.5, 0.5], "pos": [x, 0], "size": [48, 48]}
        children.append({"name": "StarSlot%d" % j, "rect": at,
                         "image": {"picture": "Icons/star_outline", "color": GREY2, "raycast": False}})
        children.append({"name": "start-image-%d" % j, "active": False, "rect": at,
                         "image": {"picture": "Icons/star", "color": YELLOW, "raycast": False}})
    return {"name": "StarPanel", "active": shown,
            "rect": {"anchor": [1, 1], "pivot": [1, 1], "pos": [-24, -124], "size": [156, 48]},
            "children": children}


def require(with_star):
    children = []
    if with_star:
        children.append({"name": "RequireIcon", "rect": {"anchor": [0, 1], "pivot": [0, 0.5], "pos": [0, -24], "size": [32, 32]},
                         "image": {"picture": "Icons/star", "color": YELLOW, "raycast": False}})
    left = 40 if with_star else 0
    children.append({"name": "RequireTextDetail",
                     "rect": {"anchor": [0, 1], "pivot": [0, 1], "pos": [left, 0], "size": [424 - left, 46]},
                     "label": {"text": "", "size": 28, "color": INK, "align": "left", "rich": False, "wrap": True}})
    return {"name": "RequirePanel", "rect": top_left(128, 86, 424, 46), "children": children}


def lesson_item(name, call):
    """A lesson day: a grey card with a lock while locked ("DisablePanel"), a
    white card with a play or check badge once open ("EnablePanel", whose
    own image is the Blue rim that marks the current day)."""
    return {"root": {
        "name": name, "rect": {"anchor": [0.5, 1], "pivot": CARD_PIVOT, "pos": [0, 0], "size": [CARD_W, CARD_H]},
        "components": [{"type": "LessonButton"}],
        "button": {"onClick": call},
        "children": [
            {"name": "DisablePanel", "rect": {"stretch": True},
             "image": {"color": GREY3, "radius": 24, "raycast": False},
             "children": [badge("LockBadge", GREY, "Icons/lock", True)]},
            {"name": "EnablePanel", "active": False, "rect": {"stretch": True},
             "image": {"color": WHITE, "radius": 24, "shadow": True, "raycast": False},
             "children": [
                 {"name": "EnableSurface", "rect": {"stretch": True, "inset": [3, 3, 3, 3]},
                  "image": {"color": WHITE, "radius": 21, "raycast": False}},
                 badge("PlayBadge", BLUE, "Icons/play", True),
                 badge("DoneBadge", GREEN, "Icons/check", False),
             ]},
            title(),
            lesson_text(True, False),
            chips(),
            stars(False),
        ]}}


def quiz_item(name, call, with_chips, star_requirement):
    """A quiz: the card's own image is tinted when it opens and shows as the
    Blue rim of the current day; while locked it shows what opens it."""
    children = [
        {"name": "QuizSurface", "rect": {"stretch": True},
         "image": {"color": GREY3, "radius": 24, "raycast": False}},
        badge("LockBadge", GREY, "Icons/lock", True),
        badge("PlayBadge", BLUE, "Icons/play", False),
        badge("DoneBadge", GREEN, "Icons/check", False),
        title(),
        lesson_text(False, not with_chips),
    ]
    if with_chips:
        children.append(chips())
    children += [stars(False), require(star_requirement)]
    return {"root": {
        "name": name, "rect": {"anchor": [0.5, 1], "pivot": CARD_PIVOT, "pos": [0, 0], "size": [CARD_W, CARD_H]},
        "image": {"color": GREY3, "radius": 24, "raycast": False},
        "components": [{"type": "LessonButton"}],
        "button": {"onClick": call},
        "children": children}}


if __name__ == "__main__":
    write("DAY", lesson_item("DAY", "LessonButton.LoadLesson"))
    write("QUIZ", quiz_item("QUIZ", "LessonButton.LoadGame", True, True))
    write("DAY_CHORD", lesson_item("DAY_CHORD", "LessonButton.LoadLessonChord"))
    # Chord quizzes are played on the chord lesson screen with drawn choices.
    write("QUIZ_CHORD", quiz_item("QUIZ_CHORD", "LessonButton.LoadLessonChord", False, False))
