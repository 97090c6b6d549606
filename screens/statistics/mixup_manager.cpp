/*
 * Shows which notes or chords were answered in place of the asked ones, as cards for the worst
 * pairs and as coloured count maps. ShowGroup works only from Waiting: it fills the page from
 * DataManager's records and starts the glide in, which OnFixedStep carries to Resting. From there
 * Close glides the page out and destroys it, while PractiseWeakNotes hands the notes to the
 * profile screen and stays in Leaving. Filling also sets `group` and `weakNotes`, which decide
 * what later taps may do.
 */
#include "screens/statistics/mixup_manager.h"

#include <algorithm>
#include <climits>

#include "core/data_manager.h"
#include "core/mixups.h"
#include "keyboard/keybord_note.h"
#include "music/chord.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/screen_views.h"
#include "screens/statistics/mixup_texts.h"
#include "screens/statistics/profile_manager.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

using State = MixupManager::MixupState;

constexpr size_t kPairsShown = 3;
// The side of the type square. Its cells are indexed by chord % kChordsPerBlock, so it must not be
// smaller than that.
constexpr int kChordTypes = 5;
// The grid names double as prefixes for their parts: row 3, column 4 of this one is
// "MixupGridCell-3-4".
constexpr const char* kNoteGrid = "MixupGrid";
constexpr const char* kTypeGrid = "MixupTypeGrid";
// The largest count a cell has room for.
constexpr int kMostShown = 99;

// Views are looked up by name, so a missing one arrives as null and is passed over, here and in
// Show.
void SetText(View* view, const std::string& text) {
  if (view && view->label) view->label->text = text;
}

void Show(View* view, bool shown) {
  if (view) view->SetActive(shown);
}

// The root note of a chord index: its block of five, back through the
// table that orders the blocks.
int RootOf(int chord) {
  const int block = chord / kChordsPerBlock;
  const auto at = std::find(orderChordRef.begin(), orderChordRef.end(), block);
  // The position in the table is the root, not the block number itself; a block the table lacks
  // falls back to root 0.
  return at == orderChordRef.end() ? 0 : static_cast<int>(at - orderChordRef.begin());
}

std::vector<std::vector<int>> Square(int n) { return std::vector<std::vector<int>>(n, std::vector<int>(n, 0)); }

// Adds without overflow by comparing before the sum is made; a cell that would pass INT_MAX stays
// there. The cell must not be negative, or the subtraction itself could overflow.
void Add(int& cell, int count) { cell = count > INT_MAX - cell ? INT_MAX : cell + count; }

}  // namespace

// The strings stand apart from the C++ names, so renaming a state or method here leaves the name
// it is reached by unchanged.
void MixupManager::Describe(ClassBuilder<MixupManager>& c) {
  c.StateField("state", &MixupManager::state,
               {{"Waiting", State::Waiting},
                {"MoveIn", State::MoveIn},
                {"Resting", State::Resting},
                {"MoveOut", State::MoveOut},
                {"Leaving", State::Leaving}});
  c.Operation("ShowGroup", &MixupManager::ShowGroup)
      .Operation("Close", &MixupManager::Close)
      .Operation("PractiseWeakNotes", &MixupManager::PractiseWeakNotes)
      .Operation("ShowRoots", &MixupManager::ShowRoots)
      .Operation("ShowTypes", &MixupManager::ShowTypes);
}

// ---- creation and the glides ------------------------------------------------------------

void MixupManager::OnCreate() {
  // A refused second controller is already having its view destroyed, so it sets nothing up.
  if (!ClaimInstance(instance, *this)) return;
  // Off screen to the right until it knows what to show.
  view().SetLocalPosition({ScaleManager::CanvasWidth, 0});
}

void MixupManager::OnDestroy() {
  // A refused duplicate is destroyed too and must not clear the reference to the one that lives.
  if (instance.get() == this) instance.reset();
}

void MixupManager::OnFixedStep() {
  // Back is looked at before any glide and in every state; it quits rather than closing the page.
  if (device().BackPressed()) {
    device().Quit();
    return;
  }
  switch (state) {
    case State::MoveIn:
      StepMoveIn();
      break;
    case State::MoveOut:
      StepMoveOut();
      break;
    case State::Waiting:
    case State::Resting:
    case State::Leaving:
      break;
  }
}

// Only the two glides need steps; everything else waits for a tap.
bool MixupManager::Resting() const { return state != State::MoveIn && state != State::MoveOut; }

void MixupManager::StepMoveIn() {
  view().SetLocalPosition(GlideToward(view().localPosition(), {0, 0}));
  // The page comes from the right, so less than one unit left counts as arrived.
  if (view().localPosition().x >= 1) return;
  view().SetLocalPosition({0, 0});
  state = State::Resting;
}

void MixupManager::StepMoveOut() {
  const Vec2 hidden{ScaleManager::CanvasWidth, 0};
  view().SetLocalPosition(GlideToward(view().localPosition(), hidden));
  // With a canvas 1000 wide the page goes once its x is past 999. Destroying the view is the last
  // thing done with it.
  if (view().localPosition().x <= hidden.x - 1) return;
  scene().Destroy(&view());
}

// ---- operations ------------------------------------------------------------------------

void MixupManager::ShowGroup(int which) {
  // The page is filled once; a second call finds another state and changes nothing.
  if (state != State::Waiting) return;
  // 0 means notes and any other number chords.
  group = which == 0 ? Group::Notes : Group::Chords;
  SetText(Child("MixupGroupText"), group == Group::Notes ? "NOTES" : "CHORDS");
  if (group == Group::Notes) FillNotes();
  else FillChords();
  // Set after the filling, so the page slides in complete.
  state = State::MoveIn;
}

void MixupManager::Close() {
  // A page still gliding in may turn back from where it is; in the other states the tap is
  // ignored.
  if (state == State::Resting || state == State::MoveIn) state = State::MoveOut;
}

void MixupManager::PractiseWeakNotes() {
  if (state != State::Resting || group != Group::Notes || weakNotes.empty()) return;
  ProfileManager* profile = ProfileManager::instance.get();
  if (!profile) return;
  // Set only once the profile screen is known to exist, so without one the page stays Resting and
  // can still be closed. Set before the hand-over, it makes a second tap fail the Resting test.
  state = State::Leaving;
  profile->PractiseNotesInTraining(weakNotes);
}

void MixupManager::ShowRoots() {
  // The note page uses the same note grid, so switching maps there would hide its counts behind
  // the type grid.
  if (group == Group::Chords) ShowMap(false);
}

void MixupManager::ShowTypes() {
  if (group == Group::Chords) ShowMap(true);
}

// Only switches visibility: FillChords has filled both grids beforehand, so nothing is counted
// again.
void MixupManager::ShowMap(bool types) {
  Show(Child(kNoteGrid), !types);
  Show(Child(kTypeGrid), types);
  Show(Child("MixupRootsImage"), !types);
  Show(Child("MixupTypesImage"), types);
}

// ---- filling ---------------------------------------------------------------------------

View* MixupManager::Child(const std::string& name) const { return view().FindDescendant(name); }

void MixupManager::FillNotes() {
  const DataManager* data = DataManager::instance.get();
  // Without a data manager an empty record stands in, and the rest of the filling runs the same
  // way.
  const MixupData record = data ? data->mixupData : MixupData{};
  std::vector<std::string> sentences;
  for (const MixupPair& pair : WorstNoteMixups(record, kPairsShown)) sentences.push_back(NoteMixupSentence(pair));
  ShowPairs(sentences, HasAnswers(record));

  std::vector<std::string> heads;
  auto counts = Square(kNoteCount);
  for (int asked = 0; asked < kNoteCount; ++asked) {
    heads.push_back(KeybordNote::GetNoteStringByInt(asked));
    for (int answered = 0; answered < kNoteCount; ++answered)
      counts[asked][answered] = NoteMixupCount(record, asked, answered);
  }
  // Rows are asked notes and columns the answers, so the diagonal holds right answers and is
  // muted.
  FillGrid(kNoteGrid, heads, counts, true);
  ShowEmpty(!HasAnswers(record),
            "Answer notes in lessons, quizzes and the note of the day: what you hear instead shows up here.");

  const WeakNotesOffer offer = CurrentWeakNotes();
  // Kept for PractiseWeakNotes, so the tap practises exactly the notes this filling found. Button
  // and note exclude each other, while the reason is written in both cases.
  weakNotes = offer.notes;
  Show(Child("MixupPractiseButton"), !weakNotes.empty());
  Show(Child("MixupPractiseNote"), weakNotes.empty());
  SetText(Child("MixupPractiseText"), offer.reason);
  Show(Child("MixupSwitch"), false);
}

void MixupManager::FillChords() {
  const DataManager* data = DataManager::instance.get();
  const MixupChordData record = data ? data->mixupChordData : MixupChordData{};
  std::vector<std::string> sentences;
  for (const MixupPair& pair : WorstChordMixups(record, kPairsShown)) sentences.push_back(ChordMixupSentence(pair));
  ShowPairs(sentences, HasAnswers(record));

  // Two views of the same pairs: by root, and by chord type across roots.
  auto roots = Square(kNoteCount), types = Square(kChordTypes);
  for (const ChordMixup& cell : record.mixups) {
    // Right answers are counted too; neither view is about them.
    if (cell.asked < 0 || cell.answered < 0 || cell.asked == cell.answered) continue;
    // With five chords to a block, asked 7 and answered 9 share block 1, so they land on the root
    // diagonal and in type cell 2, 4. Asked 7 and answered 12 differ in root but both have type 2.
    Add(roots[RootOf(cell.asked)][RootOf(cell.answered)], cell.count);
    Add(types[cell.asked % kChordsPerBlock][cell.answered % kChordsPerBlock], cell.count);
  }
  std::vector<std::string> rootHeads;
  for (int root = 0; root < kNoteCount; ++root) rootHeads.push_back(KeybordNote::GetNoteStringByInt(root));
  // The root diagonal is not muted: right answers were skipped above, so what stands there is the
  // right root with the wrong chord type.
  FillGrid(kNoteGrid, rootHeads, roots, false);
  // The type names come from the column heads already on the page; FillGrid then copies them to
  // the row heads.
  std::vector<std::string> typeHeads;
  for (int type = 0; type < kChordTypes; ++type)
    if (View* head = Child(std::string(kTypeGrid) + "ColHead-" + std::to_string(type)); head && head->label)
      typeHeads.push_back(head->label->text);
  // Here the diagonal means the right type on a wrong root, which the root map shows, so it is
  // muted.
  FillGrid(kTypeGrid, typeHeads, types, true);
  ShowEmpty(!HasAnswers(record), "Answer chords in the chord lessons: what you hear instead shows up here.");

  weakNotes.clear();
  Show(Child("MixupPractiseButton"), false);
  Show(Child("MixupPractiseNote"), false);
  Show(Child("MixupSwitch"), HasAnswers(record));
  // The chord page opens on the root map.
  ShowMap(false);
}

void MixupManager::ShowPairs(const std::vector<std::string>& sentences, bool anyAnswer) {
  // All cards are visited so that unused ones are hidden and emptied: two sentences fill cards 0
  // and 1 and hide card 2. Without any answer all three hide.
  for (size_t k = 0; k < kPairsShown; ++k) {
    View* card = Child("MixupPair" + std::to_string(k));
    const bool used = k < sentences.size();
    // With answers and not one wrong, the first card says so.
    const bool allRight = k == 0 && sentences.empty() && anyAnswer;
    Show(card, used || allRight);
    SetText(Child("MixupPair" + std::to_string(k) + "Text"), used       ? sentences[k]
                                                             : allRight ? "No mix-ups yet: every answer was right"
                                                                        : "");
    Show(Child("MixupPair" + std::to_string(k) + "Mark"), used && k == 0);
  }
}

// Writes heads, colours and numbers into a map whose parts are already there. `counts` must be
// square, as its number of rows also bounds the columns.
void MixupManager::FillGrid(const char* grid, const std::vector<std::string>& heads,
                            const std::vector<std::vector<int>>& counts, bool diagonalRight) {
  const int n = static_cast<int>(counts.size());
  int most = 0;
  // A muted diagonal stays out of the maximum, or many right answers would pale the mix-ups: with
  // 50 on the diagonal and 2 and 4 beside it, the maximum is 4.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      if (r != c || !diagonalRight) most = std::max(most, counts[r][c]);
  View* map = Child(grid);
  if (!map) return;
  // The heads and cells are the map's children and each count the only
  // child of its cell, so they are looked up there, not in the whole view.
  const std::string prefix(grid);
  // With fewer heads than rows, the remaining heads keep the text they have.
  for (int k = 0; k < n && k < static_cast<int>(heads.size()); ++k) {
    SetText(map->Find(prefix + "ColHead-" + std::to_string(k)), heads[static_cast<size_t>(k)]);
    SetText(map->Find(prefix + "RowHead-" + std::to_string(k)), heads[static_cast<size_t>(k)]);
  }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const std::string at = std::to_string(r) + "-" + std::to_string(c);
      View* cell = map->Find(prefix + "Cell-" + at);
      View* count = cell ? cell->Find(prefix + "Count-" + at) : nullptr;
      const int value = counts[r][c];
      // Right answers are not what a view is about: a diagonal of them stays
      // a quiet grey without its number.
      const bool muted = diagonalRight && r == c;
      if (cell && cell->image)
        cell->image->color = muted ? DiagonalCellColor() : value > 0 ? HeatColor(value, most) : EmptyCellColor();
      if (count && count->label) {
        // Zero leaves the cell blank, 99 is written out and 100 becomes "99+"; the colour still
        // follows the full count.
        count->label->text = muted || value <= 0 ? "" : value > kMostShown ? "99+" : std::to_string(value);
        count->label->color = TextColors::Ink;
      }
    }
}

void MixupManager::ShowEmpty(bool empty, const std::string& text) {
  Show(Child("MixupContent"), !empty);
  Show(Child("MixupEmpty"), empty);
  SetText(Child("MixupEmptyText"), text);
}

// ---- colours -----------------------------------------------------------------------------

Color MixupManager::EmptyCellColor() { return Color::FromBytes(246, 246, 246); }

Color MixupManager::DiagonalCellColor() { return ColorHelper::Grey3Color; }

Color MixupManager::HeatColor(int count, int most) {
  // Also keeps a maximum of zero from becoming the divisor below.
  if (count <= 0 || most <= 0) return EmptyCellColor();
  // Even a single mix-up reads as red, and the most frequent one is the
  // deepest red on which the Ink count still reads (4.5:1 at the map's small
  // bold size; the palette's Red takes neither Ink nor White at that size).
  const float share = std::min(1.0f, static_cast<float>(count) / static_cast<float>(most));
  // A count of 1 where the most is 4 has share 0.25, which takes green and blue from 214 down to
  // 191.5.
  return Lerp(Color::FromBytes(248, 214, 214), Color::FromBytes(238, 124, 124), share);
}

}  // namespace earwise
