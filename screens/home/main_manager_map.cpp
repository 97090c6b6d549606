/*
 * Builds the note and chord maps of the home screen from the catalogs and saved records in
 * DataManager, hides items far from the rows in view, and opens the screen of a chosen day. An
 * item's place in its map's button list is its day number, so catalog entries, scores and views
 * are matched by that index. A card's look is worked out afresh from the records whenever the day
 * is laid out, and ArrangeDay moves the mark of the day to do next from one card to another. A map
 * must be built before star updates or culling have items to act on. Both maps share one row
 * counter for culling, and `state` lets a screen open only from the resting state of its own
 * track.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "music/chord.h"
#include "platform/scene.h"
#include "platform/store.h"
#include "platform/utf8.h"
#include "platform/view.h"
#include "screens/chordlesson/lesson_chord_manager.h"
#include "screens/game/game_lesson_manager.h"
#include "screens/home/home_views.h"
#include "screens/home/main_manager.h"
#include "screens/home/map_item_layout.h"
#include "screens/lesson/lesson_manager.h"
#include "ui/color_helper.h"
#include "ui/scale_manager.h"

// The home controller's two lesson maps: building them, culling them as they
// scroll, their stars and open looks, and opening a day's screen.
namespace earwise {

using home_views::kFinalChordQuizName;
using home_views::ParseInt;
using home_views::SetText;
using home_views::Show;
using home_views::Split;

namespace {

// Holds the chord day opened last, which decides where the chord map is scrolled when it is built.
// The note map needs no such key, since it opens at the newest unlocked day.
constexpr const char* kLastChordDayKey = "lastChordPlayStage";

// Map rows are 225 units apart; the map opens with the open day a little
// below the top of the viewport.
constexpr float kRowPitch = 225;
constexpr float kOpenDayOffset = 380;

// Long note and chord lists get the smaller caption size.
constexpr size_t kLongListLength = 20;
constexpr float kSmallText = 28;

// A played day is done; of the open days not played yet, only the newest is
// the day to do next.
MapDayState::Look DayLook(bool open, int stars, bool newestOpen) {
  // The order of the tests matters: stars win over being newest, so once the newest open day has
  // been played it shows as Done and no day of that map is Current.
  if (!open) return MapDayState::Look::Locked;
  if (stars > 0) return MapDayState::Look::Done;
  return newestOpen ? MapDayState::Look::Current : MapDayState::Look::Open;
}

}  // namespace

// ---- lesson maps -------------------------------------------------------------------------

std::string MainManager::NoteListText(const std::string& notes) {
  // Each name is followed by a space, the last one too, so the text ends in a space unless the
  // list is empty.
  std::string text;
  for (const std::string& token : Split(notes)) text += KeybordNote::GetNoteStringByString(token) + " ";
  return text;
}

// Orders are indexes into AudioManager's chords; an index outside that list adds nothing, and
// without an AudioManager the text is empty. The label is touched only to shrink its font, so the
// caller still has to set the returned text.
std::string MainManager::ChordListText(const std::string& chordOrders, bool smallWhenLong, View* label) {
  const AudioManager* audioManager = AudioManager::instance.get();
  std::string text;
  bool first = true;
  for (const std::string& token : Split(chordOrders)) {
    int k = ParseInt(token, -1);
    if (audioManager && k >= 0 && k < static_cast<int>(audioManager->chords.size()))
      text += KeybordNote::GetChordString(audioManager->chords[static_cast<size_t>(k)]) + " ";
    // Only the first name decides the size. Its trailing space is counted, so a name of one UTF-16
    // unit gives 2 and keeps the size, while a name of two units gives 3 and shrinks the whole
    // label.
    if (first && smallWhenLong && Utf16Length(text) > 2 && label && label->label) label->label->fontSize = kSmallText;
    first = false;
  }
  return text;
}

std::string MainManager::ChordQuizScope(const LessonChordInformation& info) {
  if (info.name == kFinalChordQuizName) return "All Chords that you've learned!";
  // One chord of each block of five: the roots the quiz covers.
  std::string text = "All Chords in ";
  const AudioManager* audioManager = AudioManager::instance.get();
  std::vector<std::string> orders = Split(info.chordOrders);
  // Fifteen orders, for example, are read at 0, 5 and 10 and give three names. This relies on the
  // catalog listing a quiz's chords in blocks of five with the naming chord first.
  for (size_t at = 0; at < orders.size(); at += 5) {
    int k = ParseInt(orders[at], -1);
    if (audioManager && k >= 0 && k < static_cast<int>(audioManager->chords.size()))
      text += KeybordNote::GetChordString(audioManager->chords[static_cast<size_t>(k)]) + " ";
  }
  return text;
}

std::string MainManager::ChordDayTitle(const LessonChordInformation& entry) {
  return KeybordNote::GetChordString(entry.name, entry.name2);
}

// Turns a list of quiz days into one line, such as "Passed", a short name for each quiz, then
// "LEVEL 3". Entries that are not valid day indexes are left out. DataManager must exist when this
// is called, as it does in GenerateContentChord.
std::string MainManager::ChordRequirementText(const std::string& needQuiz) const {
  const auto& days = DataManager::instance->lessonChordData.lessonInfo;
  std::string text = "Passed";
  for (const std::string& token : Split(needQuiz)) {
    int t = ParseInt(token, -1);
    if (t < 0 || t >= static_cast<int>(days.size())) continue;
    // The title is cut to its first UTF-16 unit for days 0 to 23 and to its first two from day 24
    // on, so the cut depends on the order of the days in the catalog.
    text += " " + Utf16Prefix(ChordDayTitle(days[static_cast<size_t>(t)]), t < 24 ? 1 : 2);
  }
  return text + " LEVEL 3";
}

// A day is open when the saved unlock list holds it or when its catalog requirement is exactly
// "-1". With no DataManager or a negative day it counts as closed.
bool MainManager::ChordDayOpen(int day) const {
  const DataManager* data = DataManager::instance.get();
  if (!data || day < 0) return false;
  const auto& unlocked = data->scoreChordData.unlockList;
  if (std::find(unlocked.begin(), unlocked.end(), day) != unlocked.end()) return true;
  const auto& needQuiz = data->quizChordData.needQuiz;
  return day < static_cast<int>(needQuiz.size()) && needQuiz[static_cast<size_t>(day)] == "-1";
}

// Without data or with a negative day the default state is returned. A day beyond the end of the
// score list counts as having no stars.
MapDayState MainManager::NoteDayState(int day) const {
  MapDayState state;
  const DataManager* data = DataManager::instance.get();
  if (!data || day < 0) return state;
  const auto& days = data->lessonData.lessonInfo;
  const auto& score = data->scoreData.score;
  const int count = static_cast<int>(days.size());
  const int open = data->scoreData.currentUnlock;
  const bool quiz = day < count && days[static_cast<size_t>(day)].type == "quiz";
  // Every day up to the newest open one is open.
  const bool isOpen = day <= open;
  // Only a locked note quiz shows a requirement; once open it shows its notes as chips, like a
  // lesson. An open chord quiz shows text instead.
  state.body = quiz && !isOpen ? MapDayState::Body::Requirement : MapDayState::Body::Chips;
  state.starsShown = isOpen;
  // The unlock value is capped at the last day: with 10 days and an unlock value of 12, day 9 is
  // still the newest open one and can be Current.
  state.look = DayLook(isOpen, day < static_cast<int>(score.size()) ? score[static_cast<size_t>(day)] : 0,
                       day == std::min(open, count - 1));
  return state;
}

MapDayState MainManager::ChordDayState(int day) const {
  MapDayState state;
  const DataManager* data = DataManager::instance.get();
  if (!data || day < 0) return state;
  const auto& days = data->lessonChordData.lessonInfo;
  const auto& score = data->scoreChordData.score;
  const int count = static_cast<int>(days.size());
  const bool quiz = day < count && days[static_cast<size_t>(day)].type == "quiz";
  // Chord days open out of order, from the catalog or a passed quiz.
  const bool isOpen = ChordDayOpen(day);
  if (quiz) state.body = isOpen ? MapDayState::Body::Text : MapDayState::Body::Requirement;
  state.starsShown = isOpen;
  bool laterOpen = false;
  // Since chord days open out of order, a day is the newest open one only if no later day is open.
  // With days 0 and 5 open and unplayed, 5 is Current and 0 is Open; once 5 has stars it is Done
  // and 0 stays Open, so no day is Current.
  for (int later = day + 1; later < count && !laterOpen; ++later) laterOpen = ChordDayOpen(later);
  state.look = DayLook(isOpen, day < static_cast<int>(score.size()) ? score[static_cast<size_t>(day)] : 0, !laterOpen);
  return state;
}

// Does nothing for a day that has no item in the list, including the -1 that DayOf returns and the
// -1 that means no current day. The callers rely on this and pass such values unchecked.
void MainManager::ArrangeDay(bool chords, int day) {
  std::vector<Ref<View>>& items = chords ? chordLessonButtons : noteLessonButtons;
  if (day < 0 || day >= static_cast<int>(items.size()) || !items[static_cast<size_t>(day)]) return;
  const MapDayState state = chords ? ChordDayState(day) : NoteDayState(day);
  ArrangeMapItem(*items[static_cast<size_t>(day)], state, textMetrics());
  // Only the newest open day is the day to do next: the one that was, is not.
  int& current = chords ? chordCurrentDay_ : noteCurrentDay_;
  if (state.look == MapDayState::Look::Current) {
    // The new day is stored before the old card is laid out again, so the nested call finds a
    // different current day and leaves it alone. Moving from day 3 to day 4 stores 4, then redoes
    // 3, which is no longer the newest open day, and the recursion ends there.
    const int before = std::exchange(current, day);
    if (before != day) ArrangeDay(chords, before);
  } else if (current == day) {
    // The marked day has stopped being Current, for instance because it was just played. Another
    // day takes the mark when it is laid out itself.
    current = -1;
  }
}

// A null item is never matched, even when the list holds an empty reference.
int MainManager::DayOf(const std::vector<Ref<View>>& items, const View* item) {
  for (size_t k = 0; k < items.size(); ++k)
    if (item && items[k].get() == item) return static_cast<int>(k);
  return -1;
}

// Items are appended to noteLessonButtons without clearing it, so the list must be empty on entry
// for index and day number to agree. With no DataManager no items are made, but the content is
// still placed.
void MainManager::GenerateContentNote() {
  if (!noteContent) noteContent = Need("maincanvas-content-container");
  MainContainContainer->SetSize({640, 0.8f * ScaleManager::CanvasHieght});
  DataManager* data = DataManager::instance.get();
  const int open = data ? data->scoreData.currentUnlock : 0;
  if (data) {
    const auto& days = data->lessonData.lessonInfo;
    const auto& score = data->scoreData.score;
    for (size_t i = 0; i < days.size(); ++i) {
      const LessonInformation& entry = days[i];
      const bool quiz = entry.type == "quiz";
      View* item = scene().Instantiate(quiz ? "Prefabs/QUIZ" : "Prefabs/DAY", noteContent.get());
      if (static_cast<int>(i) > open) {
        if (quiz) {
          // The text joins the star requirement and the name of the day before: a need of 12 gives
          // "x12 and Passed " and that name. A quiz without an entry in needStarAmount shows a
          // need of 0.
          int need = i < data->quizData.needStarAmount.size() ? data->quizData.needStarAmount[i] : 0;
          std::string before = i > 0 ? days[i - 1].name : std::string();
          SetText(item->Find("RequirePanel/RequireTextDetail"), "x" + std::to_string(need) + " and Passed " + before);
        } else {
          Show(item->Find("DisablePanel"), true);
          Show(item->Find("EnablePanel"), false);
          SetNoteList(item->Find("LessonText"), entry.notes);
        }
      } else if (quiz) {
        // The item is not in the button list yet, so the layout call inside EnableQuiz and
        // EnableLesson finds no day and does nothing. The real layout follows at the end of the
        // loop body.
        EnableQuiz(item, entry);
      } else {
        EnableLesson(item, entry);
      }
      SetText(item->Find("MainText"), entry.name);
      item->rect.localScale = {1, 1};
      item->SetLocalPosition({0, -kRowPitch * static_cast<float>(i)});
      SetStars(*item, i < score.size() ? score[i] : 0);
      item->name = "selectedPanel" + std::to_string(i);
      noteLessonButtons.emplace_back(item);
      // Must come after the item is added, because ArrangeDay looks it up by index.
      ArrangeDay(false, static_cast<int>(i));
    }
  }

  Vec2 at = noteContent->localPosition();
  at.x = Mode != 0 ? HidePost.x : ShowPost.x;
  // Item i sits at -225 * i, so this places the open day 380 units below the origin of the
  // content's parent: for day 10 the content goes to 2250 - 380 = 1870. For days 0 to 3 the
  // content keeps the height it already has.
  if (open >= 4) at.y = kRowPitch * static_cast<float>(open) - kOpenDayOffset;
  noteContent->SetLocalPosition(at);
  KeepMapFilled(*noteContent, *MainContainContainer);
  // Clearing the remembered row makes the cull below run even if the other map, which uses the
  // same counter, was last culled at this row. The row is read back from the content because
  // KeepMapFilled works on its position.
  tempUnshowCounter = -1;
  HideUnshowNoteLesson(RowAt(noteContent->localPosition().y));
}

// Follows the same steps as the note map, and likewise expects an empty chordLessonButtons. The
// differences are that openness is asked day by day and that the scroll position comes from the
// store.
void MainManager::GenerateContentChord() {
  // Found while shown: the hidden map is built later, under a hidden container.
  if (!chordContent) chordContent = Need("maincanvas-content-container-chord");
  MainContainContainer->SetSize({640, 0.8f * ScaleManager::CanvasHieght});
  if (DataManager* data = DataManager::instance.get()) {
    const auto& days = data->lessonChordData.lessonInfo;
    const auto& needQuiz = data->quizChordData.needQuiz;
    const auto& score = data->scoreChordData.score;
    for (size_t i = 0; i < days.size(); ++i) {
      const LessonChordInformation& entry = days[i];
      const bool quiz = entry.type == "quiz";
      View* item = scene().Instantiate(quiz ? "Prefabs/QUIZ_CHORD" : "Prefabs/DAY_CHORD", chordContent.get());
      if (ChordDayOpen(static_cast<int>(i))) {
        if (quiz) EnableQuizChord(item, entry);
        else EnableChordLesson(item, entry);
      } else {
        // The last entry of the catalog, when it is a locked quiz, gets a fixed text instead of a
        // list of quizzes, and its label is moved to suit.
        if (quiz && i + 1 == days.size()) {
          View* detail = item->Find("RequirePanel/RequireTextDetail");
          SetText(detail, "Passed All Quizzes");
          if (detail) detail->SetLocalPosition({detail->localPosition().x, -37.5f});
        } else if (quiz) {
          SetText(item->Find("RequirePanel/RequireTextDetail"),
                  ChordRequirementText(i < needQuiz.size() ? needQuiz[i] : ""));
        } else {
          Show(item->Find("DisablePanel"), true);
          Show(item->Find("EnablePanel"), false);
          View* lessonText = item->Find("LessonText");
          SetText(lessonText, ChordListText(entry.chordOrders, true, lessonText));
        }
      }
      SetText(item->Find("MainText"), ChordDayTitle(entry));
      item->rect.localScale = {1, 1};
      item->SetLocalPosition({0, -kRowPitch * static_cast<float>(i)});
      SetStars(*item, i < score.size() ? score[i] : 0);
      item->name = "selectedChordPanel" + std::to_string(i);
      chordLessonButtons.emplace_back(item);
      ArrangeDay(true, static_cast<int>(i));
    }
  }

  int lastDay = 0;
  if (store().HasKey(kLastChordDayKey)) lastDay = store().GetInt(kLastChordDayKey);
  else store().SetInt(kLastChordDayKey, 0);
  // The chord map hides on the opposite side from the note map, hence the negated x of HidePost.
  float x = Mode == 1 ? ShowPost.x : -HidePost.x;
  // Days 0 to 3 open at the top; day 4 gives 900 - 380 = 520. A locked day never gets here through
  // a press, since SelectLessonChord stores the day only after its checks.
  float y = lastDay >= 4 ? kRowPitch * static_cast<float>(lastDay) - kOpenDayOffset : 0;
  chordContent->SetLocalPosition({x, y});
  KeepMapFilled(*chordContent, *MainContainContainer);
  tempUnshowCounter = -1;
  HideUnshowChordLesson(RowAt(chordContent->localPosition().y));
}

// For example, a content height of 1870 gives 1795 / 225 = row 7, and CullAround then shows items
// 5 to 14, which include the open day 10. A height of 0 gives -75 / 225, which truncates to row 0.
int MainManager::RowAt(float contentY) {
  // Both steps truncate toward zero, as the rows were designed.
  return static_cast<int>(contentY - 75) / static_cast<int>(kRowPitch);
}

void MainManager::CullAround(std::vector<Ref<View>>& items, int row) {
  // Cheap to call repeatedly while scrolling, as work is done only when the row changes. After
  // switching maps the counter still holds the other map's row unless it has been reset.
  if (row == tempUnshowCounter) return;
  tempUnshowCounter = row;
  int length = static_cast<int>(items.size());
  int first = std::max(0, row - 2);
  // The end is exclusive, so row + 8 keeps the seventh row below. At row 0 items 0 to 7 are shown.
  int last = std::min(length, row + 8);
  for (int k = 0; k < length; ++k) {
    if (!items[k]) continue;
    bool shown = k >= first && k < last;
    if (shown) items[k]->SetActive(true);
    else if (items[k]->activeSelf()) items[k]->SetActive(false);
  }
}

void MainManager::HideUnshowNoteLesson(int i) { CullAround(noteLessonButtons, i); }
void MainManager::HideUnshowChordLesson(int i) { CullAround(chordLessonButtons, i); }

// Keeps a window around the newest unlocked day, whatever the scroll position. Both ends are
// inclusive: an unlock value of 10 keeps days 7 to 13, and a value of 2 uses the wider reach of 5
// and keeps 0 to 7. It only hides; EnableUnshowingContent brings the items back.
void MainManager::DisableUnshowingContent() {
  const int c = DataManager::instance ? DataManager::instance->scoreData.currentUnlock : 0;
  const int a = c <= 2 ? 5 : 3;
  const int length = static_cast<int>(noteLessonButtons.size());
  const int low = std::max(0, c - a);
  const int high = std::min(c + a, length);
  for (int k = 0; k < length; ++k)
    if ((k < low || k > high) && noteLessonButtons[k]) noteLessonButtons[k]->SetActive(false);
}

void MainManager::EnableUnshowingContent() {
  for (auto& item : noteLessonButtons)
    if (item) item->SetActive(true);
}

// Sets all three stars on or off, unlike ShowStars, which only switches stars on.
void MainManager::SetStars(View& item, int score) {
  for (int j = 0; j < 3; ++j) Show(item.FindDescendant("start-image-" + std::to_string(j)), j < score);
}

void MainManager::ShowStars(bool chords, int stage, int score) {
  const std::vector<Ref<View>>& items = chords ? chordLessonButtons : noteLessonButtons;
  if (stage < 0 || stage >= static_cast<int>(items.size()) || !items[stage]) return;
  // A score of 2 lights stars 0 and 1. Stars already lit stay lit when the score passed in is
  // lower.
  for (int j = 0; j < score && j < 3; ++j)
    if (View* star = items[stage]->FindDescendant("start-image-" + std::to_string(j))) star->SetActive(true);
  // The look comes from the saved record, not from the score argument, so the record has to be
  // updated before this call for the card to turn to Done.
  ArrangeDay(chords, stage);
}

void MainManager::UpdateStarPanel(int stage, int score, int starAmount) {
  ShowStars(false, stage, score);
  ShowStarCount(starAmount);
}

void MainManager::UpdateStarChordPanel(int stage, int score, int starAmount) {
  ShowStars(true, stage, score);
  ShowStarCount(starAmount);
}

void MainManager::UpdateStarPanelFromCloud() {
  const DataManager* data = DataManager::instance.get();
  if (!data) return;
  const auto& days = data->lessonData.lessonInfo;
  const auto& score = data->scoreData.score;
  const int open = data->scoreData.currentUnlock;
  // Days are unlocked in sequence on the note track, so those up to the unlock value are refreshed
  // and later ones keep their locked look.
  for (int d = 0; d <= open && d < static_cast<int>(noteLessonButtons.size()); ++d) {
    View* item = noteLessonButtons[d].get();
    if (!item) continue;
    int stars = d < static_cast<int>(score.size()) ? score[d] : 0;
    ShowStars(false, d, stars);
    if (d < static_cast<int>(days.size())) {
      if (days[d].type == "quiz") EnableQuiz(item, days[d]);
      else EnableLesson(item, days[d]);
    }
  }
  // The star count label serves both tracks, so a refresh writes it only when its own track is
  // selected.
  if (Mode == 0) ShowStarCount(data->scoreData.starAmount);
}

void MainManager::UpdateStarChordPanelFromCloud() {
  const DataManager* data = DataManager::instance.get();
  if (!data) return;
  const auto& days = data->lessonChordData.lessonInfo;
  const auto& score = data->scoreChordData.score;
  const auto& unlocked = data->scoreChordData.unlockList;
  for (int d = 0; d < static_cast<int>(score.size()); ++d) {
    bool listed = std::find(unlocked.begin(), unlocked.end(), d) != unlocked.end();
    // Days open by the catalog alone, with no score and no entry in the unlock list, are skipped
    // here; they already got their open look when the map was built.
    if (score[d] <= 0 && !listed) continue;
    if (d >= static_cast<int>(chordLessonButtons.size()) || !chordLessonButtons[d] ||
        d >= static_cast<int>(days.size()))
      continue;
    View* item = chordLessonButtons[d].get();
    if (days[d].type == "quiz") EnableQuizChord(item, days[d]);
    else EnableChordLesson(item, days[d]);
    ShowStars(true, d, score[d]);
  }
  if (Mode == 1) ShowStarCount(data->scoreChordData.starAmount);
}

// The open look of a lesson item: the locked panel gives way to the tinted one.
void MainManager::ShowLessonOpen(View& go) {
  Show(go.Find("DisablePanel"), false);
  View* enable = go.Find("EnablePanel");
  Show(enable, true);
  if (enable && enable->image) enable->image->color = ColorHelper::BlueColor;
}

// The open look of a quiz item: tinted, its scope shown instead of its requirement.
void MainManager::ShowQuizOpen(View& go) {
  if (go.image) go.image->color = ColorHelper::BlueColor;
  Show(go.Find("LessonText"), true);
  Show(go.Find("RequirePanel"), false);
}

// A note item's note list, in the smaller size when the notes are many.
void MainManager::SetNoteList(View* lessonText, const std::string& notes) {
  // The length is that of the raw catalog string, separators included, not of the names shown: 20
  // characters keep the size and 21 shrink it. Nothing here restores the larger size.
  if (notes.size() > kLongListLength && lessonText && lessonText->label) lessonText->label->fontSize = kSmallText;
  SetText(lessonText, NoteListText(notes));
}

// Also used on items already in the map, when a day unlocks. In that case DayOf finds the item and
// its card is laid out at once from the records, so the unlock must be recorded first.
void MainManager::EnableLesson(View* go, const LessonInformation& info) {
  if (!go) return;
  ShowLessonOpen(*go);
  View* lessonText = go->Find("LessonText");
  SetNoteList(lessonText, info.notes);
  ArrangeDay(false, DayOf(noteLessonButtons, go));
}

void MainManager::EnableQuiz(View* go, const LessonInformation& info) {
  if (!go) return;
  ShowQuizOpen(*go);
  View* lessonText = go->Find("LessonText");
  SetNoteList(lessonText, info.notes);
  ArrangeDay(false, DayOf(noteLessonButtons, go));
}

void MainManager::EnableChordLesson(View* go, const LessonChordInformation& info) {
  if (!go) return;
  ShowLessonOpen(*go);
  View* lessonText = go->Find("LessonText");
  SetText(lessonText, ChordListText(info.chordOrders, true, lessonText));
  ArrangeDay(true, DayOf(chordLessonButtons, go));
}

void MainManager::EnableQuizChord(View* go, const LessonChordInformation& info) {
  if (!go) return;
  ShowQuizOpen(*go);
  View* lessonText = go->Find("LessonText");
  if (lessonText && lessonText->label) lessonText->label->fontSize = kSmallText;
  SetText(lessonText, ChordQuizScope(info));
  ArrangeDay(true, DayOf(chordLessonButtons, go));
}

// ---- opening a lesson ------------------------------------------------------------------

void MainManager::SelectLesson(int dayNumber) {
  const DataManager* data = DataManager::instance.get();
  if (!data || dayNumber > data->scoreData.currentUnlock || state != MainState::ShowLessonNoteMenu) return;
  // Changing the state before the screen is created makes a second press fail the check above, so
  // two lesson screens cannot be opened on top of each other.
  state = MainState::LessonMode;
  View* screen = scene().Instantiate("Prefabs/LessonPanel", mainCanvas.get());
  screen->rect.localScale = {1, 1};
  if (auto* lesson = screen->GetComponent<LessonManager>()) lesson->LoadLesson(dayNumber);
}

void MainManager::SelectLessonChord(int dayNumber) {
  if (!ChordDayOpen(dayNumber) || state != MainState::ShowLessonChordMenu) return;
  // The chord map opens at this day next time.
  store().SetInt(kLastChordDayKey, dayNumber);
  state = MainState::LessonChordMode;
  View* screen = scene().Instantiate("Prefabs/LessonChordPanel", mainCanvas.get());
  screen->rect.localScale = {1, 1};
  if (auto* lesson = screen->GetComponent<LessonChordManager>()) lesson->LoadLesson(dayNumber);
}

// Game levels share the numbering of the note days: a level opens only if it is not above the note
// track's unlock value, and only from the resting note map.
void MainManager::SelectGame(int gameLevel) {
  const DataManager* data = DataManager::instance.get();
  if (!data || gameLevel > data->scoreData.currentUnlock || state != MainState::ShowLessonNoteMenu) return;
  state = MainState::GameMode;
  View* screen = scene().Instantiate("Prefabs/GamePanel", mainCanvas.get());
  screen->rect.localScale = {1, 1};
  if (auto* game = screen->GetComponent<GameLessonManager>()) game->LoadGame(gameLevel);
}

}  // namespace earwise
