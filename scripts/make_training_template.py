#!/usr/bin/env python3
"""Writes the training screen's template resources/Prefabs/TrainingCanvas.json.

Four parts: the selection panel "TrainingPanel" (mode switch, the note and
chord groups in "training-ui-center", the start button, the side menu), the
quiz panel "TrainingSecondPanel" with its summary, and the tutorial card.
Sizes follow the look tokens (640 x 1136 canvas, margin 32, pills, DejaVu
sizes). The controller shrinks "training-ui-center" to about 0.92 on the
reference canvas, so every toggle here is drawn at least 80 x 66 there.
Run it again after changing the layout; the JSON is what the app reads.
"""
import sys

sys.dont_write_bytecode = True  # no cache folder beside the scripts
from make_home_templates import BLUE, CLEAR, GREY3, INK, SHADE, WHITE, icon, label, mode_switch, pill_button, rect, write

GREEN = [95, 207, 128]
# Short like the chord names they stand for, so they fit a fifth of the row.
CHORD_TYPE_LABELS = ["Maj", "Min", "Aug", "Dim", "Sus4"]
NOTE_NAMES = ["C", "D\u266d", "D", "E\u266d", "E", "F", "G\u266d", "G", "A\u266d", "A", "B\u266d", "B"]
# The groups sit in a box 740 tall; the toggles hang from its top edge.
CENTER_HEIGHT = 740
MARGIN = 32
CONTENT = 576


def top(x, y, w, h, anchor_x=0.5):
    """A rectangle hanging from its parent's top edge, y measured downwards."""
    return rect(anchor=[anchor_x, 1], pivot=[0.5, 1], pos=[x, -y], size=[w, h])


def from_left(x, y, w, h):
    """A rectangle placed by its left edge x (0 = the parent's left edge)."""
    return rect(anchor=[0, 1], pivot=[0, 1], pos=[x, -y], size=[w, h])


def toggle(name, text, r, parent_path, call, arg=None, group=None, on=False, size=35):
    """A Grey3 pill with Ink text that turns Blue with White text while on.
    Both labels carry the text, so the controller relabels the whole view."""
    binding = call if arg is None else {"call": call, "arg": arg}
    height = r["size"][1]
    part = {"isOn": on, "graphic": parent_path + "/" + name + "/" + name + "On", "onValueChanged": binding}
    if group:
        part["group"] = group
    return {"name": name, "rect": r,
            "image": {"color": GREY3, "radius": height / 2},
            "toggle": part,
            "children": [
                label(name + "Text", text, size, rect(stretch=True), INK, bold=True),
                {"name": name + "On", "rect": rect(stretch=True),
                 "image": {"color": BLUE, "radius": height / 2, "raycast": False},
                 "children": [label(name + "OnText", text, size, rect(stretch=True), WHITE, bold=True)]},
            ]}


def caption(name, text, y, hint=None):
    views = [label(name, text, 28, from_left(MARGIN, y, 360, 48), bold=True, align="left")]
    if hint:
        views.append(label(name + "Hint", hint, 28, rect(anchor=[1, 1], pivot=[1, 1], pos=[-MARGIN, -y], size=[240, 48]),
                           align="right"))
    return views


def row(names, y, height, parent_path, make):
    """Toggles of equal width across the content width, 12 units apart."""
    count = len(names)
    gap = 12
    width = (CONTENT - gap * (count - 1)) / count
    return [make(i, n, from_left(MARGIN + i * (width + gap), y, width, height)) for i, n in enumerate(names)]


def twelve(prefix, parent_path, call, y):
    """Twelve note toggles, index = note number, in two rows of six; C is on."""
    views = []
    for half in range(2):
        names = NOTE_NAMES[half * 6:half * 6 + 6]
        views += row(names, y + half * 84, 72, parent_path,
                     lambda i, n, r, half=half: toggle("%s-%d" % (prefix, half * 6 + i), n, r, parent_path, call,
                                                       arg=half * 6 + i, on=half * 6 + i == 0))
    return views


def question_toggles(suffix, parent_path, y):
    group = parent_path + "/Questions" + suffix
    pills = [toggle("Q%d%s" % (n, suffix), str(n), from_left(MARGIN + i * 120, y, 104, 72), group,
                    "TrainingManager.UpdateMaxQuestion", arg=n, group=group, on=n == 10) for i, n in enumerate([10, 15, 20])]
    return {"name": "Questions" + suffix, "rect": rect(stretch=True), "toggleGroup": {"allowSwitchOff": False},
            "children": pills}


def weak_notes_row():
    """Above the notes: the way to practise the weak notes, or the line that
    says why there are none yet. It hangs above the group's top edge, in the
    band under the mode switch."""
    r = from_left(MARGIN, -68, CONTENT, 56)
    return [
        {"name": "TrainingWeakNotesButton", "rect": r, "image": {"color": GREY3, "radius": 28},
         "button": {"onClick": "TrainingManager.PractiseWeakNotes"},
         "children": [
             icon("TrainingWeakNotesIcon", "Icons/ear", rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[20, 0], size=[40, 40])),
             label("TrainingWeakNotesButtonText", "Practise weak notes", 28, rect(stretch=True, inset=[56, 0, 16, 0]),
                   INK, bold=True),
         ]},
        dict(label("TrainingWeakNotesText", "", 28, r, INK), active=False),
    ]


def note_group():
    path = "TrainingPanel/training-ui-center/NoteSelect"
    instruments = path + "/Instruments"
    octaves = path + "/Octaves"
    return {"name": "NoteSelect", "rect": rect(stretch=True), "children":
            weak_notes_row()
            + caption("NotesCaption", "NOTES", 0, "up to 4")
            + [{"name": "NoteToggles", "rect": rect(stretch=True),
                "children": twelve("Note", path + "/NoteToggles", "TrainingManager.CheckNoteToggleStatus", 56)}]
            + caption("InstrumentCaption", "INSTRUMENT", 248)
            + [{"name": "Instruments", "rect": rect(stretch=True), "toggleGroup": {"allowSwitchOff": False},
                "children": row(["Piano", "Guitar", "Bass"], 304, 72, instruments,
                                lambda i, n, r: toggle(n + "Toggle", n, r, instruments, "TrainingManager.SetupSoundFormat",
                                                       group=instruments, on=i == 0, size=35))}]
            + caption("OctaveCaption", "OCTAVES", 412, "one or more")
            + [{"name": "Octaves", "rect": rect(stretch=True),
                "children": [toggle("Octave%dToggle" % o, str(o), from_left(MARGIN + i * 120, 468, 104, 72), octaves,
                                    "TrainingManager.CheckOctaveToggleStatus", on=o == 3) for i, o in enumerate([2, 3, 4])]}]
            + caption("QuestionCaption", "QUESTIONS", 576)
            + [question_toggles("", path, 632)]}


def chord_group():
    path = "TrainingPanel/training-ui-center/ChordSelect"
    types = path + "/ChordTypes"
    return {"name": "ChordSelect", "rect": rect(stretch=True), "children":
            caption("RootsCaption", "CHORD ROOTS", 0, "up to 4")
            + [{"name": "ChordToggles", "rect": rect(stretch=True),
                "children": twelve("Root", path + "/ChordToggles", "TrainingManager.CheckChordToggleStatus", 56)}]
            + caption("TypesCaption", "CHORD TYPES", 248, "one or more")
            + [{"name": "ChordTypes", "rect": rect(stretch=True),
                "children": row(["Major", "Minor", "Aug", "Dim", "Sus4"], 304, 72, types,
                                lambda i, n, r: toggle(n + "Toggle", CHORD_TYPE_LABELS[i], r, types,
                                                       "TrainingManager.UpdateChordTypeStatus", on=i == 0, size=35))}]
            + caption("ChordQuestionCaption", "QUESTIONS", 412)
            + [question_toggles("Chord", path, 468)]}


def top_bar(name, button, call, icon_path, icon_name, title=None, counter=None):
    """The shared top bar, its button pointed at `call`; either a title or,
    in its place, a centred counter label."""
    views = {"BackButton": {"name": button}, "BackIcon": {"name": icon_name, "icon": {"icon": icon_path}}}
    if title is not None:
        views["TopBarTitle"] = {"name": name + "Title", "label": {"text": title}}
    if counter is not None:
        views["TopBarTitle"] = {"name": counter, "rect": {"anchor": [0.5, 0.5], "pivot": [0.5, 0.5], "pos": [0, 0],
                                                          "size": [160, 56]},
                                "label": {"text": "1/10", "size": 35, "align": "center"}}
    return {"include": "Prefabs/Parts/TopBar", "name": name, "bind": {"BackButton": call}, "views": views}


def side_menu():
    width = 416  # 0.65 of the canvas width; it hides at anchored x = -width
    row_rect = lambda y: rect(anchor=[0.5, 1], pivot=[0.5, 1], pos=[0, y], size=[352, 80])
    return {"name": "TrainingMenuPanel",
            "rect": rect(anchor_min=[0, 0], anchor_max=[0, 1], pivot=[0, 0.5], pos=[-width, 0], size=[width, 0]),
            "image": {"color": WHITE, "shadow": True},
            "children": [
                label("TrainingMenuTitle", "Training", 45, rect(anchor=[0, 1], pivot=[0, 1], pos=[32, -24], size=[260, 66]),
                      bold=True, align="left"),
                {"name": "TrainingMenuCloseButton", "rect": rect(anchor=[1, 1], pivot=[0.5, 0.5], pos=[-56, -57], size=[88, 88]),
                 "image": {"color": CLEAR},
                 "button": {"onClick": "TrainingManager.HideMenu"},
                 "children": [icon("TrainingMenuCloseIcon", "Icons/close", rect(size=[48, 48]))],
                 # Escape presses it while the menu is open.
                 "components": [{"type": "CloseButton"}]},
                pill_button("TrainingLessonsButton", "Lessons", row_rect(-128), "TrainingManager.SwapBackToLessonSelect",
                            BLUE, WHITE),
                pill_button("TrainingStatisticsButton", "Statistics", row_rect(-224), "TrainingManager.SwapBackToProfile"),
                pill_button("TrainingTourButton", "Take a tour", row_rect(-320), "TrainingManager.TakeATour"),
                {"name": "TrainingMenuBear", "rect": rect(anchor=[0.5, 0], pivot=[0.5, 0], pos=[0, 0], size=[240, 240]),
                 "image": {"picture": "Vevorer/3", "raycast": False}},
            ]}


def selection_panel():
    return {"name": "TrainingPanel", "rect": rect(stretch=True), "image": {"color": WHITE},
            "children": [
                # Its button opens the menu, so Escape does not press it.
                dict(top_bar("TrainingTopBar", "TrainingMenuButton", "TrainingManager.ShowMenu", "Icons/menu",
                             "TrainingMenuIcon", title="Training"), set={"CloseButton.closes": False}),
                mode_switch("TrainingModeSwitch", -112, (
                    ("TrainingNoteModeButton", "NOTES", "TrainingSelectNoteModeImage", "TrainingManager.ChangeToNoteMode"),
                    ("TrainingChordModeButton", "CHORDS", "TrainingSelectChordModeImage", "TrainingManager.ChangeToChordMode"))),
                {"name": "training-ui-center", "rect": rect(anchor=[0.5, 0.5], pivot=[0.5, 0.5], pos=[0, -22],
                                                            size=[640, CENTER_HEIGHT]),
                 "children": [note_group(), chord_group()]},
                # The shared bottom row: the "?" circle opens the tutorial, the
                # wide button starts a run.
                {"include": "Prefabs/Parts/ReadyRow", "name": "TrainingStartRow",
                 "bind": {"TutorialHelpButton": "TrainingManager.TutotialClick",
                          "ReadyButton": "TrainingManager.ShowSecoundPanelChord_Button"},
                 "views": {"TutorialHelpButton": {"name": "TrainingHelpButton"},
                           "TutorialHelpText": {"name": "TrainingHelpText"},
                           "ReadyButton": {"name": "TrainingStartButton"},
                           "ReadyButtonText": {"name": "TrainingStartButtonText", "label": {"text": "START"}}}},
                # The shade reaches past the panel's edges, which sit a little
                # lower on tall screens.
                {"name": "TrainingMenuRaycast", "rect": rect(stretch=True, inset=[0, -104, 0, -104]), "image": {"color": SHADE},
                 "button": {"onClick": "TrainingManager.HideMenu"}},
                side_menu(),
            ]}


def summary_panel():
    """The shared result page: the mascot over the card, the result as its
    headline and CONTINUE back to the selection. Training earns no stars."""
    return {"include": "Prefabs/Parts/SummaryCard", "name": "TrainingSummaryPanel",
            "bind": {"SummaryButton": "TrainingManager.ExitSecondPanel_Button"},
            "views": {
                "SummaryBearImage": {"name": "TrainingSummaryBear"},
                # Without the stars the card is shorter; its top stays under the bear.
                "SummaryCard": {"name": "TrainingSummaryCard", "rect": {"pos": [0, -566], "size": [576, 320]}},
                "Lesson-Result-Headline": {"name": "Training-Result-Message", "label": {"text": "0/10"}},
                "SummaryStarPanel": {"name": "TrainingSummaryStars", "active": False},
                "Lesson-Result-Message": {"name": "TrainingSummaryText",
                                          "rect": {"pos": [0, -200]},
                                          "label": {"text": "right answers"}},
                "SummaryButton": {"name": "TrainingSummaryButton"},
                "SummaryButton-Text": {"name": "TrainingSummaryButtonText"},
            }}


def quiz_panel():
    bottom = lambda x, w: rect(anchor=[0.5, 0], pivot=[0.5, 0.5], pos=[x, 88], size=[w, 96])
    answer = lambda name, text, x, call: {
        "name": name, "rect": bottom(x, 272), "image": {"color": BLUE, "radius": 48, "shadow": True},
        "button": {"onClick": call},
        "children": [label(name + "Text", text, 35, rect(stretch=True), WHITE, bold=True)]}
    return {"name": "TrainingSecondPanel", "rect": rect(stretch=True), "image": {"color": WHITE},
            "children": [
                top_bar("TrainingQuizTopBar", "TrainingQuizCloseButton", "TrainingManager.ExitSecondPanel_Button",
                        "Icons/close", "TrainingQuizCloseIcon", counter="Training-Question-Counter-Text"),
                {"name": "TrainingScoreChip", "rect": rect(anchor=[1, 1], pivot=[1, 0.5], pos=[-MARGIN, -52], size=[216, 56]),
                 "image": {"color": GREY3, "radius": 28, "raycast": False},
                 "children": [label("Training-Score", "SCORE :  0", 28, rect(stretch=True), INK, bold=True)]},
                # The disc pops a little with each question and flashes Green
                # or Red with each answer.
                {"name": "Training-Note-Image", "rect": top(0, 200, 300, 300),
                 "image": {"color": GREY3, "radius": 150, "raycast": False},
                 "animation": {"wrap": "once", "keys": [{"t": 0, "scale": 1}, {"t": 0.12, "scale": 1.08},
                                                         {"t": 0.3, "scale": 1}]},
                 "children": [label("Training-Note-Text", "?", 150, rect(stretch=True), INK, bold=True)]},
                {"name": "Training-explain", "rect": top(0, 600, CONTENT, 112),
                 "image": {"color": GREY3, "radius": 24, "raycast": False},
                 "children": [label("Training-Explain-Text", "IS THIS - ?", 45, rect(stretch=True), INK, bold=True)]},
                {"name": "TrainingPlayAgainButton", "rect": top(0, 776, 264, 96),
                 "image": {"color": GREY3, "radius": 48},
                 "button": {"onClick": "TrainingManager.PlayAgain"},
                 # Space plays the question again.
                 "components": [{"type": "MainButton"}],
                 "children": [
                     icon("TrainingPlayAgainIcon", "Icons/play", rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[40, 0], size=[44, 44])),
                     label("TrainingPlayAgainText", "AGAIN", 35, rect(anchor=[0, 0.5], pivot=[0, 0.5], pos=[100, 0],
                                                                      size=[136, 56]), INK, bold=True, align="left"),
                 ]},
                answer("TrainingNoButton", "NO", -152, "TrainingManager.No"),
                answer("TrainingYesButton", "YES", 152, "TrainingManager.Yes"),
                summary_panel(),
            ]}


# The tutorial's three pages; the controller shows the one it is on.
TUTORIAL_PAGES = [
    "Choose up to four notes, or up to four chord roots and the chord types to mix.\n\n"
    "A fifth choice takes the place of the first one you picked.",
    "Each question names a note or a chord and plays a sound. Is it the one named?\n\n"
    "Answer YES or NO. Tap AGAIN to hear it once more.",
    "Pick the instrument, the octaves and how many questions.\n\n"
    "Training is free practice: your stars and statistics stay as they are.",
]


def tutorial_panel():
    return {"include": "Prefabs/Parts/Tutorial", "name": "TrainingTutorialLayer",
            "bind": {"TutorialButton": "TrainingManager.NextTutorial_Button"},
            "views": {"TutorialPanel": {"name": "TrainingTutorialPanel"},
                      "TutorialImage": {"name": "TrainingTutorialImage"},
                      "TutorialPages": {"name": "TrainingTutorialText", "label": {"text": TUTORIAL_PAGES[0]}},
                      "TutorialButton": {"name": "TrainingTutorialButton"},
                      "TutorialButtonText": {"name": "TrainingTutorialButtonText"}}}


def fields():
    notes = "TrainingPanel/training-ui-center/NoteSelect/"
    chords = "TrainingPanel/training-ui-center/ChordSelect/"
    f = {
        "pianoToggle": notes + "Instruments/PianoToggle",
        "guitarToggle": notes + "Instruments/GuitarToggle",
        "bassToggle": notes + "Instruments/BassToggle",
        "noteToggle": [notes + "NoteToggles/Note-%d" % i for i in range(12)],
        "chordToggle": [chords + "ChordToggles/Root-%d" % i for i in range(12)],
    }
    for o in (2, 3, 4):
        f["octave%dToggle" % o] = notes + "Octaves/Octave%dToggle" % o
        f["octave%dText" % o] = notes + "Octaves/Octave%dToggle" % o
    for n in (10, 15, 20):
        f["q%dToggle" % n] = notes + "Questions/Q%d" % n
        f["q%dchordToggle" % n] = chords + "QuestionsChord/Q%dChord" % n
    for t in ("major", "minor", "aug", "dim", "sus4"):
        f[t + "Toggle"] = chords + "ChordTypes/" + t.capitalize() + "Toggle"
    f["tutorialPageTexts"] = TUTORIAL_PAGES
    return f


def training_canvas():
    return {"root": {
        "name": "TrainingCanvas",
        "comment": "Free training. The home screen glides TrainingPanel in from the right; a run glides "
                   "TrainingSecondPanel in over it. Written by scripts/make_training_template.py.",
        "rect": rect(stretch=True),
        "canvasScaler": {"reference": [640, 1136], "match": 0},
        "components": [{"type": "TrainingManager", "fields": fields()}],
        "children": [selection_panel(), quiz_panel(),
                     # Shown with the tutorial: it dims the screen and keeps
                     # taps from reaching the controls under the card.
                     {"name": "TrainingTutorialRaycast", "rect": rect(stretch=True, inset=[0, -104, 0, -104]),
                      "image": {"color": SHADE}},
                     tutorial_panel()],
    }}


if __name__ == "__main__":
    write("TrainingCanvas", training_canvas())
