#!/usr/bin/env python3
"""Writes the home screen's templates: resources/Prefabs/StartScene.json and
the placeholder screens TrainingCanvas.json and ProfileCanvas.json.

The layout follows the look tokens: 640 x 1136 canvas, 8-unit grid, margin
32, cards with radius 24, pill switches, DejaVu sizes from the type table.
Run it again after changing the layout here; the JSON is what the app reads.
"""
import json
import os

INK = [43, 52, 64]
WHITE = [255, 255, 255]
BLUE = [54, 133, 181]
GREY = [208, 208, 208]
GREY3 = [232, 232, 232]
YELLOW = [255, 207, 33]
CLEAR = [255, 255, 255, 0]
SHADE = [43, 52, 64, 102]  # Ink at 40 %, behind the side menu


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


def mode_switch():
    def half(name, text, image_name, call, left):
        anchor_min, anchor_max = ([0, 0], [0.5, 1]) if left else ([0.5, 0], [1, 1])
        return {"name": name, "rect": rect(anchor_min=anchor_min, anchor_max=anchor_max, pos=[0, 0], size=[0, 0]),
                "image": {"color": CLEAR},
                "button": {"onClick": call},
                "children": [
                    label(name + "Text", text, 35, rect(stretch=True), INK, bold=True),
                    {"name": image_name, "rect": rect(stretch=True, inset=[6, 6, 6, 6]),
                     "image": {"color": BLUE, "radius": 26, "raycast": False},
                     "children": [label(image_name + "Text", text, 35, rect(stretch=True), WHITE, bold=True)]},
                ]}
    return {"name": "ModeSwitch", "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -112], size=[576, 64]),
            "image": {"color": GREY3, "radius": 32, "raycast": False},
            "children": [
                half("NoteModeButton", "NOTES", "SelectNoteModeImage", "MainManager.SelectNoteMode", True),
                half("ChordModeButton", "CHORDS", "SelectChordModeImage", "MainManager.SelectChordMode", False),
            ]}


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
                 "children": [icon("MenuCloseIcon", "Icons/close", rect(size=[48, 48]))]},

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
    card = lambda name, children: {"name": name, "rect": rect(stretch=True), "children": children}
    return {"name": "NOTDPanel",
            # Its place at creation is where it hides: well below the screen.
            "rect": rect(anchor=[0.5, 0.5], pivot=[0.5, 0.5], pos=[0, -1400], size=[576, 720]),
            "image": {"color": WHITE, "radius": 24, "shadow": True, "outline": 2, "outlineColor": GREY3},
            "children": [
                card("NOTDStage0", [
                    label("NOTDTitle", "Note of the day", 45, rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -48], size=[512, 66]), bold=True),
                    {"name": "NOTDBear", "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -136], size=[240, 240]),
                     "image": {"picture": "Vevorer/3", "raycast": False}},
                    {"name": "NOTDInvitation", "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -400], size=[512, 132]),
                     "label": {"text": "One note from your recent lessons. Can you name it?", "size": 32, "color": INK,
                               "align": "top", "wrap": True}},
                ]),
                card("NOTDStage1", [
                    {"name": "NOTD-Circle", "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -48], size=[240, 240]),
                     "image": {"color": GREY3, "radius": 120, "raycast": False},
                     "children": [label("NOTD-Awnser-Text", "?", 55, rect(stretch=True), INK, bold=True)]},
                    label("NOTD-Explain-Text", "Which note is this?", 35,
                          rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -320], size=[512, 56])),
                    pill_button("NOTDButton", "NEXT", rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 48], size=[480, 96]),
                                None, BLUE, WHITE),
                ]),
                card("NOTDStage2", [
                    {"name": "NOTDHappyBear", "rect": rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -64], size=[300, 300]),
                     "image": {"picture": "Vevorer/6", "raycast": False}},
                    label("NOTDClosingText", "See you tomorrow!", 35,
                          rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, -400], size=[512, 56])),
                    {"name": "NOTDCloseButton", "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 48], size=[480, 96]),
                     "image": {"color": BLUE, "radius": 48},
                     "button": {},
                     "children": [label("NOTDButtonText", "CLOSE", 35, rect(stretch=True), WHITE, bold=True)]},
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


def placeholder(canvas, controller, panel, menu, title, text, bear):
    """A screen that is not built yet: its panel glides in and offers the way back."""
    return {"root": {
        "name": canvas,
        "rect": rect(stretch=True),
        "components": [{"type": controller}],
        "children": [
            {"name": panel, "rect": rect(stretch=True), "image": {"color": WHITE},
             "children": [
                 {"name": panel + "TopBar", "rect": rect(anchor_min=[0, 1], anchor_max=[1, 1], pivot=[0.5, 1], size=[0, 104]),
                  "children": [
                      {"name": panel + "BackButton", "rect": rect(anchor=[0, 0.5], pivot=[0.5, 0.5], pos=[56, -4], size=[88, 88]),
                       "image": {"color": CLEAR},
                       "button": {"onClick": controller + ".SwapBackToLessonSelect"},
                       "children": [icon(panel + "BackIcon", "Icons/back", rect(size=[48, 48]))]},
                      label(panel + "Title", title, 50, rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[104, -4], size=[480, 72]),
                            bold=True, align="left"),
                  ]},
                 {"name": panel + "Bear", "rect": rect(anchor=[0.5, 0.5], pivot=[0.5, 0.5], pos=[0, 120], size=[300, 300]),
                  "image": {"picture": bear, "raycast": False}},
                 {"name": panel + "Text", "rect": rect(anchor=[0.5, 0.5], pivot=[0.5, 1], pos=[0, -56], size=[576, 100]),
                  "label": {"text": text, "size": 32, "color": INK, "align": "top", "wrap": True}},
             ]},
            {"name": menu, "rect": rect(anchor_min=[0, 0], anchor_max=[0, 1], pivot=[0, 0.5], pos=[-416, 0], size=[416, 0]),
             "image": {"color": WHITE, "shadow": True}},
        ]}}


def write(name, template):
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "resources", "Prefabs", name + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(template, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    write("StartScene", start_scene())
    write("TrainingCanvas", placeholder("TrainingCanvas", "TrainingManager", "TrainingPanel", "TrainingMenuPanel",
                                        "Training", "Free practice on the notes and chords you choose.", "Vevorer/1"))
    write("ProfileCanvas", placeholder("ProfileCanvas", "ProfileManager", "ProfilePanel", "ProfileMenuPanel",
                                       "Statistics", "Your right answers per note and chord, and your stars.", "Vevorer/2"))
