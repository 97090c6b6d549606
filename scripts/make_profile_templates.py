#!/usr/bin/env python3
"""Writes the statistics screen's templates: resources/Prefabs/ProfileCanvas.json
and the bar it is built from, resources/Prefabs/NoteBar.json.

The bars are what a learner looks at here, so each reads at a glance: the
caption on the left, the figure on the right, and under them a thick
rounded track whose fill is green from 70 %, red below 50 % and yellow in
between (the colour the template gives the fill; the controller colours
the rest). The star and summary bars sit at the top of each group; the
twelve note or root bars scroll beneath them.

Uses the layout helpers of make_home_templates.py. Run it again after
changing the layout; the JSON is what the app reads.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_home_templates as home  # noqa: E402
from make_home_templates import rect, label, icon, pill_button, INK, WHITE, BLUE, GREY3, YELLOW, CLEAR, SHADE  # noqa: E402


# A full fill is 520 units long; the bar row is 576 wide (the content width),
# the 56 units right of the track carry the star of the star bar.
BAR_W, BAR_H, TRACK_W, TRACK_H = 576, 68, 520, 28

# Where the groups and their parts sit inside "profile-ui-center-top"
# (640 x 896, centred between the top bar and the sign-in card). The star and
# summary bars hang at y 240 and 90 from the group's pivot, the bars of the
# list at -130 - 75 k from their container's.
TOP_W, TOP_H = 640, 896
GROUP_PIVOT_Y = 80           # the group's pivot, from the centre of the top group
GROUP_TOP, GROUP_BOTTOM = 360, -448
STAR_Y, SUMMARY_Y = 240, 90  # where the controller puts the star and summary bars
# The bars' container stands this far above the top of the scrolling list,
# so its heading and first bar (130 below it) start right at the top.
LIST_LIFT = 40
LIST_LIFT_BACK = 130 - LIST_LIFT


def note_bar():
    track_x = -(BAR_W - TRACK_W) / 2  # the track starts at the row's left edge
    return {"root": {
        "name": "NoteBar",
        "comment": "One statistics bar. The controller sets Text, Percent and the right offset of Amount "
                   "(-520 x (1 - fill)); Amount's own colour is the one for 50 % to 69 %.",
        # The pivot is the track's middle, so the tracks of a column stand
        # centred on the screen and the star's strip hangs off to the right.
        "rect": rect(pivot=[TRACK_W / 2 / BAR_W, 0.5], size=[BAR_W, BAR_H]),
        "children": [
            label("Text", "", 28, rect(anchor=[0, 1], pivot=[0, 1], pos=[0, 0], size=[380, 46]), INK, bold=True,
                  align="left"),
            label("Percent", "", 28, rect(anchor=[1, 1], pivot=[1, 1], pos=[-(BAR_W - TRACK_W), 0], size=[196, 46]),
                  INK, bold=True, align="right"),
            # Beside the figure, right of the track's end, whatever the
            # figure's trailing spaces measure.
            {"name": "NotebarStar", "rect": rect(anchor=[1, 1], pivot=[1, 1], pos=[-10, -4], size=[38, 38]),
             "image": {"picture": "Icons/star", "color": YELLOW, "raycast": False}},
            {"name": "NoteBarTrack",
             "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[track_x, 0], size=[TRACK_W, TRACK_H]),
             "image": {"color": GREY3, "radius": TRACK_H / 2, "raycast": False},
             "children": [
                 {"name": "Amount", "rect": rect(stretch=True),
                  "image": {"color": YELLOW, "radius": TRACK_H / 2, "raycast": False}},
             ]},
        ]}}


def mode_switch():
    return home.mode_switch("ProfileModeSwitch", -8, (
        ("ProfileNoteModeButton", "NOTES", "ProfileSelectNoteModeImage", "ProfileManager.ChangeToNoteProfileMode"),
        ("ProfileChordModeButton", "CHORDS", "ProfileSelectChordModeImage", "ProfileManager.ChangeToChordProfileMode")))


def group(name, bars, stars_caption, average_caption, list_caption):
    height = GROUP_TOP - GROUP_BOTTOM
    pivot_y = (GROUP_PIVOT_Y - GROUP_BOTTOM) / height
    # The group's own parts hang from its pivot, like the bars the controller
    # places there, so every y below is measured from it.
    at_pivot = [0.5, pivot_y]
    content = name + "BarsContent"
    list_top = SUMMARY_Y - BAR_H / 2 - 6
    viewport_h = list_top - (GROUP_BOTTOM - GROUP_PIVOT_Y)
    # The star and summary bars have no caption of their own; the group
    # writes one on the left of their figure line.
    caption = lambda n, text, y: label(n, text, 28, rect(anchor=at_pivot, pivot=[0, 1], pos=[-TRACK_W / 2, y + BAR_H / 2],
                                                          size=[360, 46]), INK, bold=True, align="left")
    return {"name": name,
            "rect": rect(anchor=[0.5, 0.5], pivot=[0.5, pivot_y], pos=[0, GROUP_PIVOT_Y], size=[TOP_W, height]),
            "children": [
                caption(name + "StarsCaption", stars_caption, STAR_Y),
                caption(name + "AverageCaption", average_caption, SUMMARY_Y),
                {"name": name + "BarsView",
                 "rect": rect(anchor=at_pivot, pivot=[0.5, 1], pos=[0, list_top], size=[TOP_W, viewport_h]),
                 "image": {"color": CLEAR},
                 "scroll": {"content": "ProfilePanel/profile-ui-center-top/%s/%sBarsView/%s" % (name, name, content),
                            "horizontal": False, "vertical": True},
                 "children": [
                     {"name": content,
                      "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, 0], size=[TOP_W, LIST_LIFT_BACK + 75 * 11 + BAR_H / 2 + 24]),
                      "children": [
                          # The first bar hangs 130 below its container; the
                          # container sits above the list so the heading and
                          # the first bar start right at the viewport's top.
                          {"name": bars, "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, LIST_LIFT], size=[TOP_W, 0]),
                           "children": [
                               label("Text", list_caption, 28, rect(anchor=[0, 1], pivot=[0, 1], pos=[(TOP_W - TRACK_W) / 2, -LIST_LIFT - 4], size=[576, 46]),
                                     INK, bold=False, align="left"),
                           ]},
                      ]},
                 ]},
            ]}


def sign_in_card():
    """The bottom slot: the player's picture and name, or the two ways to sign in."""
    return {"name": "ProfileSignIn", "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 40], size=[576, 96]),
            "image": {"color": GREY3, "radius": 24, "raycast": False},
            "children": [
                {"name": "PlayerIcon", "rect": rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[16, 0], size=[64, 64]),
                 "image": {"picture": "Vevorer/3", "color": WHITE, "raycast": False}},
                label("LoginNameText", "Guest", 35, rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[96, 0], size=[464, 54]),
                      INK, bold=True, align="left"),
                {"name": "LoginGroup", "rect": rect(anchor=[1, 0.5], pivot=[1, 0.5], pos=[-16, 0], size=[312, 56]),
                 "children": [
                     pill_button("GoogleButton", "Google", rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[0, 0], size=[136, 56]),
                                 None, WHITE, INK, size=28),
                     pill_button("FacebookButton", "Facebook", rect(anchor=[1, 0.5], pivot=[1, 0.5], pos=[0, 0], size=[164, 56]),
                                 None, WHITE, INK, size=28),
                 ]},
            ]}


def top_bar():
    return {"name": "ProfileTopBar", "rect": rect(anchor_min=[0, 1], anchor_max=[1, 1], pivot=[0.5, 1], pos=[0, 0], size=[0, 104]),
            "image": {"color": WHITE, "raycast": False},
            "children": [
                {"name": "ProfileMenuButton", "rect": rect(anchor=[0, 0.5], pivot=[0.5, 0.5], pos=[56, -4], size=[88, 88]),
                 "image": {"color": CLEAR},
                 "button": {"onClick": "ProfileManager.ShowMenu"},
                 "children": [icon("ProfileMenuIcon", "Icons/menu", rect(size=[48, 48]))]},
                label("ProfileTitle", "Statistics", 50, rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[104, -4], size=[300, 72]),
                      bold=True, align="left"),
                # The way to what the learner hears instead, for the group shown.
                pill_button("ProfileMixupsButton", "Mix-ups", rect(anchor=[1, 0.5], pivot=[1, 0.5], pos=[-32, -4], size=[168, 56]),
                            "ProfileManager.OpenMixups", GREY3, INK, size=28),
            ]}


def side_menu():
    width = 416
    row_rect = lambda y: rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, y], size=[352, 80])
    return {"name": "ProfileMenuPanel",
            "rect": rect(anchor_min=[0, 0], anchor_max=[0, 1], pivot=[0, 0.5], pos=[-width, 0], size=[width, 0]),
            "image": {"color": WHITE, "shadow": True},
            "children": [
                label("ProfileMenuTitle", "Earwise", 45, rect(anchor=[0, 1], pivot=[0, 1], pos=[32, -24], size=[260, 66]),
                      bold=True, align="left"),
                {"name": "ProfileMenuCloseButton", "rect": rect(anchor=[1, 1], pivot=[0.5, 0.5], pos=[-56, -57], size=[88, 88]),
                 "image": {"color": CLEAR},
                 "button": {"onClick": "ProfileManager.HideMenu"},
                 "children": [icon("ProfileMenuCloseIcon", "Icons/close", rect(size=[48, 48]))]},
                pill_button("ProfileLessonsButton", "Lessons", row_rect(-128), "ProfileManager.SwapBackToLessonSelect",
                            BLUE, WHITE),
                pill_button("ProfileTrainingButton", "Training", row_rect(-224), "ProfileManager.SwapBackTotraining"),
                pill_button("ProfileTourButton", "Take a tour", row_rect(-320), "ProfileManager.TakeATour"),
                {"name": "ProfileMenuBear", "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 0], size=[240, 240]),
                 "image": {"picture": "Vevorer/2", "raycast": False}},
            ]}


def loading_panel():
    # While a sign-in waits on the user in the browser, the cancel button
    # shows under the text; the text keeps the card's upper part.
    return {"name": "LoadingPanel", "rect": rect(stretch=True), "image": {"color": SHADE},
            "children": [
                {"name": "LoadingCard", "rect": rect(size=[416, 280]),
                 "image": {"color": WHITE, "radius": 24, "shadow": True},
                 "children": [label("LoadingText", "Signing in\u2026", 35, rect(stretch=True, inset=[24, 96, 24, 16]), INK,
                                    bold=True),
                              dict(pill_button("LoadingCancelButton", "Cancel",
                                               rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 24], size=[200, 64]),
                                               None, GREY3, INK, size=30), active=False)]},
            ]}


def profile_canvas():
    return {"root": {
        "name": "ProfileCanvas",
        "rect": rect(stretch=True),
        "canvasScaler": {"reference": [640, 1136], "match": 0},
        "components": [{"type": "ProfileManager"}],
        "children": [
            {"name": "ProfilePanel", "rect": rect(stretch=True), "image": {"color": WHITE},
             "children": [
                 {"name": "profile-ui-center-top", "rect": rect(anchor=[0.5, 0.5], pivot=[0.5, 0.5], pos=[0, 8], size=[TOP_W, TOP_H]),
                  "children": [
                      mode_switch(),
                      group("ProfileNotePanel", "note-bar-Panel-2", "NOTE STARS", "AVERAGE", "RIGHT ANSWERS PER NOTE"),
                      group("ProfileChordPanel", "chord-bar-Panel-2", "CHORD STARS", "AVERAGE", "RIGHT ANSWERS PER ROOT"),
                  ]},
                 {"name": "ProfileDivider", "rect": rect(anchor_min=[0, 1], anchor_max=[1, 1], pivot=[0.5, 1], pos=[0, -104], size=[0, 4]),
                  "image": {"color": [43, 52, 64, 15], "raycast": False}},
                 top_bar(),
                 sign_in_card(),
             ]},
            {"name": "ProfileRaycast", "rect": rect(stretch=True), "image": {"color": SHADE},
             "button": {"onClick": "ProfileManager.HideMenu"}},
            side_menu(),
            loading_panel(),
        ]}}


if __name__ == "__main__":
    home.write("ProfileCanvas", profile_canvas())
    home.write("NoteBar", note_bar())
