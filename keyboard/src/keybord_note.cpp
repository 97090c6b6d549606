/*
 * Runs an on-screen key from creation to press: OnCreate finds its label, claims the shared slot
 * of its note when told to, and hooks the pointer to PlaySound. A press looks up the live home
 * screen, whose state decides whether the note goes to a screen as an answer, sounds through the
 * audio manager or is dropped. Colouring pulls the other way: an update asks its screen whether
 * the note is in the content, and ShowContent applies the look. In the chord lesson a press
 * depends on that colouring, because it reads the label's active switch. The spelling and octave
 * settings are static, so a change reaches all keys.
 */
#include "keyboard/keybord_note.h"

#include <utility>
#include <vector>

#include "keyboard/keyboard_screens.h"
#include "keyboard/real_keys.h"
#include "music/audio_manager.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "ui/color_helper.h"

namespace earwise {

namespace {
// The two spellings of a black key.
struct BlackKeyNames {
  const char* sharp;
  const char* flat;
};
}  // namespace

std::string KeybordNote::GetNoteString(Note note) { return GetNoteStringByInt(static_cast<int>(note)); }

// The seven natural notes return first because their names are the same in both spellings; only
// the black keys consult keyboardNoteFlat. Note 1, for example, gives D♭ when it is true and C♯
// when it is false.
std::string KeybordNote::GetNoteStringByInt(int note) {
  switch (note) {
    case 0:
      return "C";
    case 2:
      return "D";
    case 4:
      return "E";
    case 5:
      return "F";
    case 7:
      return "G";
    case 9:
      return "A";
    case 11:
      return "B";
    default:
      break;
  }
  // Both pointers start null. The default case below must return before the final line, since a
  // std::string cannot be built from a null pointer.
  BlackKeyNames names{};
  switch (note) {
    case 1:
      names = {"C\u266F", "D\u266D"};
      break;
    case 3:
      names = {"D\u266F", "E\u266D"};
      break;
    case 6:
      names = {"F\u266F", "G\u266D"};
      break;
    case 8:
      names = {"G\u266F", "A\u266D"};
      break;
    case 10:
      names = {"A\u266F", "B\u266D"};
      break;
    default:
      return "";
  }
  return keyboardNoteFlat ? names.flat : names.sharp;
}

// The text only identifies the note; the result follows the current spelling, so "Db" comes back
// as C♯ while sharps are chosen.
std::string KeybordNote::GetNoteStringByString(const std::string& note) {
  auto parsed = NoteFromEnumName(note);
  return parsed ? GetNoteString(*parsed) : std::string();
}

std::string KeybordNote::GetChordString(const Chord& chord) {
  return keyboardNoteFlat ? chord.flatName : SharpSpelling(chord.sharpName);
}

std::string KeybordNote::GetChordString(const std::string& flatCatalogName, const std::string& sharpName) {
  return keyboardNoteFlat ? FlatSpelling(flatCatalogName) : SharpSpelling(sharpName);
}

void KeybordNote::Describe(ClassBuilder<KeybordNote>& c) {
  std::vector<std::pair<std::string, Note>> notes;
  for (int n = 0; n < kNotesPerOctave; ++n) notes.emplace_back(std::string(NoteEnumName(n)), static_cast<Note>(n));
  c.EnumField("note", &KeybordNote::note, std::move(notes))
      .EnumField("mode", &KeybordNote::mode,
                 {{"Lesson", Mode::Lesson},
                  {"LesonChord", Mode::LesonChord},
                  {"LesonChord2", Mode::LesonChord2},
                  {"Game", Mode::Game},
                  {"NOTD", Mode::NOTD}})
      .Field("needInstance", &KeybordNote::needInstance)
      .Field("disableNormalColor", &KeybordNote::disableNormalColor)
      .Field("enableNormalColor", &KeybordNote::enableNormalColor)
      .Field("disableSharpColor", &KeybordNote::disableSharpColor)
      .Field("enableSharpColor", &KeybordNote::enableSharpColor)
      .Operation("PlaySound", &KeybordNote::PlaySound)
      .Handler("UpdateKeyboardColorLesson", &KeybordNote::UpdateKeyboardColorLesson)
      .Handler("UpdateKeyboardColorLessonChord", &KeybordNote::UpdateKeyboardColorLessonChord)
      .Handler("UpdateKeyboardColorLessonChord2", &KeybordNote::UpdateKeyboardColorLessonChord2)
      .Handler("UpdateKeyboardColorGame", &KeybordNote::UpdateKeyboardColorGame)
      .Handler("UpdateKeyboardColorNOTD", &KeybordNote::UpdateKeyboardColorNOTD);
}

namespace {

// Depth first: a label deep under an earlier child wins over one directly on a later child. The
// label of `view` itself is not considered, and inactive labels count too.
View* FirstLabelBelow(const View& view) {
  for (const auto& child : view.children()) {
    if (child->label) return child.get();
    if (View* found = FirstLabelBelow(*child)) return found;
  }
  return nullptr;
}

// Lesson and game states the keys treat specially.
constexpr int kLessonAutoPlayNote = 5;
// The lesson and the game share the value 9 here but number their states separately, so each
// constant is compared only with its own screen's state.
constexpr int kLessonWaitAnswer = 9;
constexpr int kGameWaitAnwser = 9;
constexpr int kGameCooldownBaby = 10;
// The note of the day's page on which a key press is the answer.
constexpr int kNOTDAnswerStage = 2;
// How long a key lights when tapped for its sound.
constexpr float kExampleFlashSeconds = 0.5f;

}  // namespace

void KeybordNote::OnCreate() {
  image = &view();
  text = FirstLabelBelow(view());
  button = view().button ? &view() : nullptr;

  if (needInstance) {
    Ref<KeybordNote>& slot = instance[static_cast<size_t>(note)];
    // A slot whose key was destroyed reads as empty and can be claimed again; only a different
    // live key makes this one give way.
    if (slot && slot.get() != this) {
      // The keyboard of an older screen still holds this note.
      scene().Destroy(&view());
      // Leaving here keeps the rejected key from taking the slot, a press handler or a hint.
      return;
    }
    slot = this;
  }

  // A key answers the moment the finger lands, not when it lifts.
  if (!view().pointerEvents) view().pointerEvents.emplace();
  // A handler already set on the view is kept. The new one holds a Ref instead of a bare pointer,
  // so a press after the key is gone does nothing.
  if (!view().pointerEvents->onPointerDown) {
    Ref<KeybordNote> self(this);
    view().pointerEvents->onPointerDown = [self] {
      if (self) self->PlaySound();
    };
  }
  // Must come after the label search above: the hint is a child with its own label, and on a key
  // without a name label it would be taken for the name.
  AddKeyHint(*this);
}

bool KeybordNote::IsBlack() const { return IsBlackKey(static_cast<int>(note)); }

// The home state, not the key's mode, picks the branch; mode matters only in the chord lesson,
// where it picks the octave. Screens are looked up afresh on each press, so no pointer to a closed
// screen is kept.
void KeybordNote::PlaySound() {
  const int n = static_cast<int>(note);
  KeyboardHome* home = FindScreen<KeyboardHome>(scene());
  if (!home) return;
  switch (home->KeyboardHomeState()) {
    case home_state::LessonMode: {
      KeyboardLessonScreen* lesson = FindScreen<KeyboardLessonScreen>(scene());
      if (!lesson || !lesson->KeyboardNote(n) || !lesson->KeyboardEnabled()) return;
      const int state = lesson->KeyboardScreenState();
      if (state == kLessonAutoPlayNote) return;
      if (state == kLessonWaitAnswer) lesson->KeyboardAnswer(n);
      else PlayExample();
      return;
    }
    case home_state::GameMode: {
      KeyboardGameScreen* game = FindScreen<KeyboardGameScreen>(scene());
      if (!game || !game->KeyboardNote(n) || !game->KeyboardEnabled()) return;
      const int state = game->KeyboardScreenState();
      if (state == kGameWaitAnwser) game->KeyboardAnswer(n);
      else if (state == kGameCooldownBaby) game->KeyboardEarlyAnswer(n);
      else PlayExample();
      return;
    }
    // Unlike the lesson and the game, this branch does not check the content, so a greyed key can
    // answer too.
    case home_state::NOTD:
      if (home->KeyboardNOTDStage() == kNOTDAnswerStage) home->KeyboardNOTDAnswer(n);
      else PlayExample();
      return;
    case home_state::LessonChordMode: {
      // The chord keyboards show names exactly on the chords' notes, so only
      // those keys sound.
      AudioManager* audio = AudioManager::instance.get();
      // This is the switch ShowContent sets, so a key stays silent until a colouring update has
      // found its note in the chord.
      const bool labelShown = text && text->activeSelf();
      if (!audio || !labelShown) return;
      if (mode == Mode::LesonChord) audio->PlayOneShotOctave2(n);
      else if (mode == Mode::LesonChord2) audio->PlayOneShotOctave3(n);
      return;
    }
    default:
      return;
  }
}

void KeybordNote::PlayExample() {
  AudioManager* audio = AudioManager::instance.get();
  if (!audio) return;
  const int n = static_cast<int>(note);
  // A tap on a key you are free to play lights it, as the demonstration does.
  Flash(ColorHelper::GreenColor, kExampleFlashSeconds);
  // Outside an example phase the toggles are ignored: octaveExample may still be 4, yet octave 3
  // sounds.
  if (!showingExampleOctave) {
    audio->PlayOneShotOctave3(n);
    return;
  }
  switch (octaveExample) {
    case 2:
      audio->PlayOneShotOctave2(n);
      break;
    case 3:
      audio->PlayOneShotOctave3(n);
      break;
    case 4:
      audio->PlayOneShotOctave4(n);
      break;
    default:
      // Reached with 0, the "in turn" setting; the audio manager then picks the octave.
      audio->PlayExampleOctave(n);
      break;
  }
}

// Sound and light are independent: with no audio manager, or with an octave such as 5, the key
// still pulses.
void KeybordNote::PerformNote(float time, int octave) {
  AudioManager* audio = AudioManager::instance.get();
  const int n = static_cast<int>(note);
  if (audio) {
    switch (octave) {
      case 2:
        audio->PlayOneShotOctave2(n);
        break;
      case 3:
        audio->PlayOneShotOctave3(n);
        break;
      case 4:
        audio->PlayOneShotOctave4(n);
        break;
      default:
        break;
    }
  }
  if (image && image->image)
    StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(image, ColorHelper::GreenColor, time));
}

void KeybordNote::Flash(Color color, float time) {
  if (!image || !image->image) return;
  const double now = scene().clock().time;
  // flash_ keeps its id after a pulse ends, so the time tells whether one is still running. With
  // time 0.5 at second 10, flashEnds_ is 10.475: a tap at 10.2 stops the pulse and restores the
  // colour, one at 10.6 does not need to.
  if (flash_ && now < flashEnds_) {
    StopRoutine(flash_);
    image->image->color = flashRest_;
  } else {
    // Read only when no flash is running; mid-pulse the image holds a tint, which would then
    // become the resting colour.
    flashRest_ = image->image->color;
  }
  flash_ = StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(image, color, time));
  // The pulse takes 0.75 x time and a frame or two to put the colour back.
  flashEnds_ = now + 0.75 * time + 0.1;
}

// The name is rewritten even on a key about to be greyed, so its hidden label follows a change of
// spelling as well.
void KeybordNote::ShowContent(bool inContent) {
  if (text && text->label) text->label->text = GetNoteString(note);
  if (image && image->image) {
    if (inContent) image->image->color = IsBlack() ? enableSharpColor : enableNormalColor;
    else image->image->color = IsBlack() ? disableSharpColor : disableNormalColor;
  }
  if (!text) return;
  text->SetActive(inContent);
  if (inContent && text->label) text->label->color = ColorHelper::GreenColor;
}

// With no live lesson screen the key is treated as outside the content: greyed, its name hidden.
// The other updates do the same.
void KeybordNote::UpdateKeyboardColorLesson() {
  if (mode != Mode::Lesson) return;
  const KeyboardLessonScreen* lesson = FindScreen<KeyboardLessonScreen>(scene());
  ShowContent(lesson && lesson->KeyboardNote(static_cast<int>(note)));
}

void KeybordNote::UpdateKeyboardColorLessonChord() {
  if (mode != Mode::LesonChord) return;
  const KeyboardChordScreen* chord = FindScreen<KeyboardChordScreen>(scene());
  ShowContent(chord && chord->KeyboardChordNote(static_cast<int>(note)));
}

// Differs from the first chord keyboard only in asking for the second set of notes, so a note can
// be lit on one and grey on the other.
void KeybordNote::UpdateKeyboardColorLessonChord2() {
  if (mode != Mode::LesonChord2) return;
  const KeyboardChordScreen* chord = FindScreen<KeyboardChordScreen>(scene());
  ShowContent(chord && chord->KeyboardChordNote2(static_cast<int>(note)));
}

void KeybordNote::UpdateKeyboardColorGame() {
  if (mode != Mode::Game) return;
  const KeyboardGameScreen* game = FindScreen<KeyboardGameScreen>(scene());
  ShowContent(game && game->KeyboardNote(static_cast<int>(note)));
}

void KeybordNote::UpdateKeyboardColorNOTD() {
  if (mode != Mode::NOTD) return;
  const KeyboardHome* home = FindScreen<KeyboardHome>(scene());
  ShowContent(home && home->KeyboardNOTDNote(static_cast<int>(note)));
}

void RegisterKeyboardComponents(ComponentRegistry& registry) {
  registry.Register<KeybordNote>("KeybordNote");
  registry.Register<MainButton>("MainButton");
  registry.Register<CloseButton>("CloseButton");
  registry.Register<KeyboardInput>("KeyboardInput");
}

}  // namespace earwise
