#pragma once

#include "core/catalogs.h"

namespace earwise {

class View;

// What the progression rules need of the home screen's lesson maps. The home
// controller implements it; the rules run without one (nothing is shown).
// `item` is the map item found by its name ("selectedPanel" + day or
// "selectedChordPanel" + day); it is null when the map has no such item.
class LessonMapView {
 public:
  virtual ~LessonMapView() = default;
  virtual void UpdateStarPanel(int stage, int score, int starAmount) = 0;
  virtual void UpdateStarChordPanel(int stage, int score, int starAmount) = 0;
  virtual void EnableLesson(View* item, const LessonInformation& entry) = 0;
  virtual void EnableQuiz(View* item, const LessonInformation& entry) = 0;
  virtual void EnableChordLesson(View* item, const LessonChordInformation& entry) = 0;
  virtual void EnableQuizChord(View* item, const LessonChordInformation& entry) = 0;
};

}  // namespace earwise
