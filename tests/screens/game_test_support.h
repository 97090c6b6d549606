#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lesson_test_support.h"
#include "screens/game/game_lesson_manager.h"

namespace earwise::test {

using GameState = GameLessonManager::GameState;

// One note as the user hears it: the note and the sample folder's octave.
struct HeardNote {
  int note = -1;
  int octave = 0;
  bool operator==(const HeardNote&) const = default;
};

// The whole app on the headless host with the game screen opened the way the
// lesson map opens it (the home screen enters GameMode, the template is made
// under "MainCanvas" and told its day), and a player who answers by ear: the
// notes of a question are read from the clips that sounded.
class GameFixture : public LessonFixture {
 protected:
  // The screen made and not yet told its day.
  GameLessonManager& MakeGame() {
    home().state = MainManager::MainState::GameMode;
    View* panel = host().scene().Instantiate("Prefabs/GamePanel", home().mainCanvas.get());
    panel->rect.localScale = {1, 1};
    auto* game = panel->GetComponent<GameLessonManager>();
    if (!game) throw std::runtime_error("the game template has no GameLessonManager");
    return *game;
  }
  GameLessonManager& OpenGame(int day) {
    GameLessonManager& game = MakeGame();
    game.LoadGame(day);
    return game;
  }

  // Opens a day and lets the screen glide in to the instruction page.
  GameLessonManager& OpenGameAndSettle(int day) {
    GameLessonManager& game = OpenGame(day);
    EXPECT_TRUE(RunUntil([&] { return game.state == GameState::ReadInstrunction; }, 10));
    return game;
  }

  // From the instruction page to the first question's countdown.
  void StartGame(GameLessonManager& game) {
    host().Press("GameStartButton");
    ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 10));
  }

  // Waits until the question has played and the first answer is taken (the
  // keyboard opens with the prompt); the notes it played.
  std::vector<HeardNote> ListenToQuestion(GameLessonManager& game) {
    const size_t before = PlayedCount();
    EXPECT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser && game.enableKeyboard; }, 10));
    std::vector<HeardNote> heard;
    for (const std::string& clip : PlayedSince(before))
      if (auto note = Heard(clip)) heard.push_back(*note);
    return heard;
  }

  // A finger on a key of the game page.
  void PressGameKey(int note) { host().PointerDown("KeyboardGame/" + KeyName(note)); }

  // Answers the note the row asks next, right or with another of the day's notes.
  void AnswerNote(GameLessonManager& game, const HeardNote& asked, bool right) {
    PressGameKey(right ? asked.note : OtherNote(game, asked.note));
  }

  // Plays one whole question: listens, then names each note.
  void PlayQuestion(GameLessonManager& game, const std::vector<bool>& rights) {
    const std::vector<HeardNote> heard = ListenToQuestion(game);
    ASSERT_EQ(heard.size(), game.noteData.size());
    for (size_t k = 0; k < heard.size(); ++k) {
      SCOPED_TRACE("note " + std::to_string(k + 1));
      if (k > 0) {
        ASSERT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser; }, 2));
      }
      AnswerNote(game, heard[k], k < rights.size() ? rights[k] : true);
      ASSERT_EQ(game.state, GameState::CooldownBaby);
      if (game.lifeQuota == 0) return;
    }
  }

  // A note of the day other than `note`.
  static int OtherNote(const GameLessonManager& game, int note) {
    for (int n = 0; n < 12; ++n)
      if (n != note && game.noteStatus[static_cast<size_t>(n)]) return n;
    return note;
  }

  // "Audio/piano/3/C#" as a note and an octave; nothing for other clips.
  static std::optional<HeardNote> Heard(const std::string& clip) {
    const size_t file = clip.rfind('/');
    if (clip.rfind("Audio/", 0) != 0 || file == std::string::npos || file < 2) return std::nullopt;
    for (int n = 0; n < 12; ++n)
      if (clip.substr(file + 1) == NoteFileName(n)) return HeardNote{n, clip[file - 1] - '0'};
    return std::nullopt;
  }

  int EffectsPlayed(const std::string& clip) {
    int count = 0;
    for (const std::string& played : PlayedSince(0)) count += played == clip ? 1 : 0;
    return count;
  }

  Color ImageColor(const std::string& name) { return Find(name)->image->color; }
  static bool NearColor(Color a, Color b) {
    return std::abs(a.r - b.r) < 0.08f && std::abs(a.g - b.g) < 0.08f && std::abs(a.b - b.b) < 0.08f;
  }
};

}  // namespace earwise::test
