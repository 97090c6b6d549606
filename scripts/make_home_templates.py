#!/usr/bin/env python3
"""Writes the home screen's template, resources/Prefabs/StartScene.json;
the training and statistics screens come from their own generators,
make_training_template.py and make_profile_templates.py.

The layout follows the look tokens: 640 x 1136 canvas, 8-unit grid, margin
32, cards with radius 24, pill switches, DejaVu sizes from the type table.
Run it again after changing the layout here; the JSON is what the app reads.
"""
import json
import os
import sys

INK = [43, 52, 64]
WHITE = [255, 255, 255]
BLUE = [54, 133, 181]
GREY = [208, 208, 208]
GREY3 = [232, 232, 232]
YELLOW = [255, 207, 33]
CLEAR = [255, 255, 255, 0]
SHADE = [43, 52, 64, 102]  # Ink at 40 %, behind the side menu
# Space (the main-button key) presses the button that carries it.
MAIN_BUTTON = [{"type": "MainButton"}]


def rect(anchor=None, pivot=None, pos=None, size=None, stretch=False, inset=None, anchor_min=None, anchor_max=None):
    r = {}
    if stretch:
        r["stretch"] = True
    if inset:
        r["inset"] = inset
    if anchor:
        r["anchor"] = anchor
    if anchor_min:
        r["anchorMin"] = anchor_min
    if anchor_max:
        r["anchorMax"] = anchor_max
    if pivot:
        r["pivot"] = pivot
    if pos:
        r["pos"] = pos
    if size:
        r["size"] = size
    return r


def label(name, text, size, r, color=INK, bold=False, align="center", wrap=False):
    # Every label box is at least 1.2 x size + 12 tall so nothing clips.
    assert r.get("size") is None or r.get("stretch") or r["size"][1] == 0 or r["size"][1] >= 1.2 * size + 12, name
    return {"name": name, "rect": r,
            "label": {"text": text, "size": size, "color": color, "align": align, "bold": bold, "wrap": wrap}}


def icon(name, picture, r, color=INK):
    return {"name": name, "rect": r, "image": {"picture": picture, "color": color, "raycast": False}}


def pill_button(name, text, r, call, fill=GREY3, text_color=INK, size=35, arg=None):
    # A button without a call yet is bound once its operation exists.
    button = {} if call is None else {"onClick": call if arg is None else {"call": call, "arg": arg}}
    height = r["size"][1]
    return {"name": name, "rect": r,
            "image": {"color": fill, "radius": height / 2},
            "button": button,
            "children": [label(name + "Text", text, size, rect(stretch=True), text_color, bold=True)]}


# Switch and toggle labels are 35 bold: White on Blue (4.05:1) reads only as
# large text.
def pill_toggle(name, text, r, group, call, arg=None, size=35):
    """A Grey3 pill that turns Blue with White text while on. `group` is the
    path of its toggle group from the template's root; the toggle sits in it."""
    binding = call if arg is None else {"call": call, "arg": arg}
    height = r["size"][1]
    return {"name": name, "rect": r,
            "image": {"color": GREY3, "radius": height / 2},
            "toggle": {"isOn": False, "group": group, "graphic": group + "/" + name + "/" + name + "On", "onValueChanged": binding},
            "children": [
                label(name + "Text", text, size, rect(stretch=True), INK, bold=True),
                {"name": name + "On", "rect": rect(stretch=True),
                 "image": {"color": BLUE, "radius": height / 2, "raycast": False},
                 "children": [label(name + "OnText", text, size, rect(stretch=True), WHITE, bold=True)]},
            ]}


def top_bar():
    return {"name": "TopBar", "rect": rect(anchor_min=[0, 1], anchor_max=[1, 1], pivot=[0.5, 1], pos=[0, 0], size=[0, 104]),
            "image": {"color": WHITE, "raycast": False},
            "children": [
                # A 48 icon at x 32 inside an 88 touch target.
                {"name": "MenuButton", "rect": rect(anchor=[0, 0.5], pivot=[0.5, 0.5], pos=[56, -4], size=[88, 88]),
                 "image": {"color": CLEAR},
                 "button": {"onClick": "MainManager.ShowMenu"},
                 "children": [icon("MenuIcon", "Icons/menu", rect(size=[48, 48]))]},
                label("TitleText", "Earwise", 50, rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[104, -4], size=[300, 72]),
                      bold=True, align="left"),
                {"name": "StarChip", "rect": rect(anchor=[1, 0.5], pivot=[1, 0.5], pos=[-32, -4], size=[168, 56]),
                 "image": {"color": GREY3, "radius": 28, "raycast": False},
                 "children": [
                     icon("StarIcon", "Icons/star", rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[16, 0], size=[36, 36]), YELLOW),
                     label("star-count-text", "x0", 35,
                           rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[60, 0], size=[100, 54]), bold=True, align="left"),
                 ]},
            ]}


def mode_switch(name="ModeSwitch", y=-112, halves=(
        ("NoteModeButton", "NOTES", "SelectNoteModeImage", "MainManager.SelectNoteMode"),
        ("ChordModeButton", "CHORDS", "SelectChordModeImage", "MainManager.SelectChordMode"))):
    """The NOTES | CHORDS switch: a Grey3 pill whose selected half is Blue."""
    def half(button, text, image_name, call, left):
        anchor_min, anchor_max = ([0, 0], [0.5, 1]) if left else ([0.5, 0], [1, 1])
        return {"name": button, "rect": rect(anchor_min=anchor_min, anchor_max=anchor_max, pos=[0, 0], size=[0, 0]),
                "image": {"color": CLEAR},
                "button": {"onClick": call},
                "children": [
                    label(button + "Text", text, 35, rect(stretch=True), INK, bold=True),
                    {"name": image_name, "rect": rect(stretch=True, inset=[6, 6, 6, 6]),
                     "image": {"color": BLUE, "radius": 26, "raycast": False},
                     "children": [label(image_name + "Text", text, 35, rect(stretch=True), WHITE, bold=True)]},
                ]}
    return {"name": name, "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, y], size=[576, 64]),
            "image": {"color": GREY3, "radius": 32, "raycast": False},
            "children": [half(*halves[0], True), half(*halves[1], False)]}


def map_view():
    def content(name):
        # 43 rows at a pitch of 225 and room below the last one.
        return {"name": name, "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, 0], size=[640, 43 * 225 + 200])}
    # The viewport hangs from just under the mode switch; the home controller
    # sets its height from the canvas. Its pivot is its top edge, so a map at
    # y 0 shows its first day and y grows as the map scrolls down the days.
    return {"name": "maincanvas-content-mid-center",
            "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -196], size=[640, 908.8]),
            "image": {"color": CLEAR},
            "scroll": {"content": "MainPanel/maincanvas-content-mid-center/maincanvas-content-container", "horizontal": False, "vertical": True},
            "children": [content("maincanvas-content-container"), content("maincanvas-content-container-chord")]}


def main_panel():
    return {"name": "MainPanel", "rect": rect(stretch=True),
            "image": {"color": WHITE, "raycast": False},
            "children": [
                map_view(),
                {"name": "MapDivider", "rect": rect(anchor_min=[0, 1], anchor_max=[1, 1], pivot=[0.5, 1], pos=[0, -192], size=[0, 4]),
                 "image": {"color": [43, 52, 64, 15], "raycast": False}},
                top_bar(),
                mode_switch(),
            ]}


def caption(name, text, y):
    return label(name, text, 28, rect(anchor=[0, 1], pivot=[0, 1], pos=[32, y], size=[352, 48]), bold=True, align="left")


def side_menu():
    width = 416  # 0.65 of the canvas width; it hides at anchored x = -width
    toggle_rect = lambda y: rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, y], size=[352, 64])
    half_rect = lambda x, y: rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[x, y], size=[168, 64])
    row_rect = lambda y: rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, y], size=[352, 80])
    return {"name": "MenuPanel",
            "rect": rect(anchor_min=[0, 0], anchor_max=[0, 1], pivot=[0, 0.5], pos=[-width, 0], size=[width, 0]),
            "image": {"color": WHITE, "shadow": True},
            "children": [
                label("MenuTitle", "Earwise", 45, rect(anchor=[0, 1], pivot=[0, 1], pos=[32, -24], size=[260, 66]),
                      bold=True, align="left"),
                {"name": "MenuCloseButton", "rect": rect(anchor=[1, 1], pivot=[0.5, 0.5], pos=[-56, -57], size=[88, 88]),
                 "image": {"color": CLEAR},
                 "button": {"onClick": "MainManager.HideMenu"},
                 "children": [icon("MenuCloseIcon", "Icons/close", rect(size=[48, 48]))],
                 # Escape presses it while the menu is open.
                 "components": [{"type": "CloseButton"}]},

                caption("InstrumentCaption", "INSTRUMENT", -128),
                {"name": "InstrumentGroup", "rect": rect(stretch=True), "toggleGroup": {"allowSwitchOff": False},
                 "children": [
                     pill_toggle("TogglePiano", "Piano", toggle_rect(-184), "MenuPanel/InstrumentGroup", "AudioManager.LoadSettingSound"),
                     pill_toggle("ToggleGuitar", "Guitar", toggle_rect(-264), "MenuPanel/InstrumentGroup", "AudioManager.LoadSettingSound"),
                     pill_toggle("ToggleBass", "Bass", toggle_rect(-344), "MenuPanel/InstrumentGroup", "AudioManager.LoadSettingSound"),
                 ]},

                caption("NoteNameCaption", "NOTE NAMES", -440),
                {"name": "NoteFormatGroup", "rect": rect(stretch=True), "toggleGroup": {"allowSwitchOff": False},
                 "children": [
                     pill_toggle("ToggleFlat", "D\u266d", half_rect(-92, -496), "MenuPanel/NoteFormatGroup",
                                 "MainManager.ChangeNoteFormat", arg=0),
                     pill_toggle("ToggleSharp", "C\u266f", half_rect(92, -496), "MenuPanel/NoteFormatGroup",
                                 "MainManager.ChangeNoteFormat", arg=1),
                 ]},

                pill_button("TrainingButton", "Training", row_rect(-608), "MainManager.SwapToMainTraining", BLUE, WHITE),
                pill_button("StatisticsButton", "Statistics", row_rect(-704), "MainManager.SwapToMainProfile"),
                pill_button("TourButton", "Take a tour", row_rect(-800), "MainManager.TakeATour"),

                {"name": "MenuBear", "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 0], size=[240, 240]),
                 "image": {"picture": "Vevorer/3", "raycast": False}},
            ]}


def notd_panel():
    """The note of the day: three pages on one card. The controller shows one
    page at a time and sets the verdict, the answer and the closing button's
    text; the keys offer only the notes of the chosen lesson."""
    card = lambda name, children: {"name": name, "rect": rect(stretch=True), "children": children}
    top = lambda y, w, h, x=0: rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[x, y], size=[w, h])
    bottom_button = lambda name, text, call, text_name=None: {
        "name": name, "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 40], size=[480, 96]),
        "image": {"color": BLUE, "radius": 48},
        "button": {"onClick": call}, "components": MAIN_BUTTON,
        "children": [label(text_name or name + "Text", text, 35, rect(stretch=True), WHITE, bold=True)]}
    return {"name": "NOTDPanel",
            # Its place at creation is where it hides: well below the screen.
            "rect": rect(anchor=[0.5, 0.5], pivot=[0.5, 0.5], pos=[0, -1400], size=[576, 776]),
            "image": {"color": WHITE, "radius": 24, "shadow": True, "outline": 2, "outlineColor": GREY3},
            "children": [
                # Dims the map around the card; it travels with the card, so
                # it comes and goes with it.
                {"name": "NOTDShade", "rect": rect(size=[2400, 3600]), "image": {"color": SHADE, "raycast": True}},
                {"name": "NOTDCard", "rect": rect(stretch=True),
                 "image": {"color": WHITE, "radius": 24, "raycast": False}},
                card("NOTDStage0", [
                    label("NOTDTitle", "Note of the day", 45, top(-48, 512, 66), bold=True),
                    {"name": "NOTDBear", "rect": top(-136, 240, 240), "image": {"picture": "Vevorer/3", "raycast": False}},
                    {"name": "NOTDInvitation", "rect": top(-400, 512, 132),
                     "label": {"text": "One note from your recent lessons. Can you name it?", "size": 32, "color": INK,
                               "align": "top", "wrap": True}},
                    bottom_button("NOTDStartButton", "LISTEN", "MainManager.UpdateNOTDStage"),
                ]),
                card("NOTDStage1", [
                    # The circle flashes with the verdict as a ring around a
                    # dark disc, so the answer reads in white and in the
                    # flash colour alike.
                    {"name": "NOTD-Circle", "rect": top(-40, 200, 200),
                     "image": {"color": GREY3, "radius": 100, "raycast": False},
                     "children": [
                         {"name": "NOTDDisc", "rect": rect(size=[160, 160]),
                          "image": {"color": INK, "radius": 80, "raycast": False},
                          "children": [label("NOTD-Awnser-Text", "?", 55, rect(stretch=True), WHITE, bold=True)]},
                     ]},
                    {"name": "NOTDReplayButton", "rect": top(-96, 88, 88, x=196),
                     "image": {"color": GREY3, "radius": 44},
                     # Space plays the note again until NEXT shows, which
                     # is drawn later and so wins.
                     "button": {"onClick": "MainManager.ReplayNOTDAnwser"}, "components": MAIN_BUTTON,
                     "children": [icon("NOTDReplayIcon", "Icons/play", rect(size=[44, 44]))]},
                    label("NOTD-Explain-Text", "Which note is this?", 35, top(-256, 512, 56)),
                    {"include": "Prefabs/Keyboard", "name": "NOTDKeyboard",
                     "rect": dict(top(-328, 570, 288), scale=[0.9, 0.9]),
                     "set": {"KeybordNote.mode": "NOTD"}},
                    bottom_button("NOTDButton", "NEXT", "MainManager.UpdateNOTDStage", "NOTDNextText"),
                ]),
                card("NOTDStage2", [
                    {"name": "NOTDHappyBear", "rect": top(-64, 300, 300), "image": {"picture": "Vevorer/6", "raycast": False}},
                    label("NOTDClosingText", "See you tomorrow!", 35, top(-400, 512, 56)),
                    bottom_button("NOTDCloseButton", "CLOSE", "MainManager.UpdateNOTDStage", "NOTDButtonText"),
                ]),
            ]}


def start_scene():
    return {"root": {
        "name": "MainCanvas",
        "comment": "The home screen. The start scene renames this root to \"MainCanvas\" and adds the controllers beside it.",
        "rect": rect(stretch=True),
        "canvasScaler": {"reference": [640, 1136], "match": 0},
        "children": [
            main_panel(),
            {"name": "MenuRaycast", "rect": rect(stretch=True), "image": {"color": SHADE},
             "button": {"onClick": "MainManager.HideMenu"}},
            side_menu(),
            notd_panel(),
        ]}}


def write(name, template):
    """Writes Prefabs/<name>.json into resources/, or into the folder given as
    the first argument (the test that compares the generators with what is
    committed writes them elsewhere)."""
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "Prefabs")
    path = os.path.join(folder, name + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(template, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    write("StartScene", start_scene())
