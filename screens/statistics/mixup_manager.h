#pragma once

#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// The mix-ups of one group of the statistics screen: the three pairs mixed up
// most often, in words, and a heat map of every pair (played down the side,
// answered across the top, right answers muted on the diagonal). The note
// group offers a practice run on the weak notes; the chord group switches its
// map between roots and chord types. It only reads the records.
//
// The statistics screen creates it from "Prefabs/MixupPanel" over its own
// panel and calls ShowGroup; it glides in from the right and, on the way
// back, out again and destroys itself. Positions are local positions in
// canvas units; glides advance at each fixed step.
class MixupManager : public Component {
 public:
  enum class MixupState {
    Waiting = 0,  // created, not told its group yet
    MoveIn = 1,
    Resting = 2,
    MoveOut = 3,
    Leaving = 4,  // handed over to training; goes with the statistics screen
  };
  enum class Group { Notes = 0, Chords = 1 };

  static inline Ref<MixupManager> instance;

  MixupState state = MixupState::Waiting;
  Group group = Group::Notes;
  // The notes "Practise weak notes" presets training with; empty when there
  // is too little to go on.
  std::vector<int> weakNotes;

  static void Describe(ClassBuilder<MixupManager>& c);

  // Fills the view for a group (0 notes, 1 chords) and glides it in.
  void ShowGroup(int group);
  void Close();
  void PractiseWeakNotes();
  void ShowRoots();
  void ShowTypes();

  // The cell colours of the heat map: an empty cell, the muted diagonal, and
  // a count on a scale up to the most frequent mix-up shown, all light
  // enough for the Ink count to read on them.
  static Color EmptyCellColor();
  static Color DiagonalCellColor();
  static Color HeatColor(int count, int most);

 protected:
  void OnCreate() override;
  void OnFixedStep() override;
  bool Resting() const override;
  void OnDestroy() override;

 private:
  void StepMoveIn();
  void StepMoveOut();

  void FillNotes();
  void FillChords();
  void ShowPairs(const std::vector<std::string>& sentences, bool anyAnswer);
  // Colours and numbers one heat map from a square table of counts. With
  // `diagonalRight` its diagonal holds right answers (the note map, the
  // chord types) and stays a muted grey without a number; otherwise (the
  // chord roots: another chord on the same root) it is a mix-up like any.
  void FillGrid(const char* grid, const std::vector<std::string>& heads, const std::vector<std::vector<int>>& counts,
                bool diagonalRight);
  void ShowEmpty(bool empty, const std::string& text);
  void ShowMap(bool types);
  View* Child(const std::string& name) const;
};

}  // namespace earwise
