#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "host/headless/headless_host.h"
#include "music/audio_manager.h"
#include "music/home_mode.h"
#include "platform/controls.h"

namespace earwise {
namespace {

// Stands in for the home screen: only the selected track.
class TestHome : public Component, public HomeModeSource {
 public:
  // Read through the override below at each query, so a test can change the selected track while
  // the player is running. The tests use 0 for an ordinary track and 1 for the chord track.
  int Mode = 0;
  int CurrentHomeMode() const override { return Mode; }
};

// One recorded play, reduced to what the tests compare. Brace lists may leave out the time, which
// then stays 0.
struct Played {
  int output;
  std::string clip;
  double time = 0;
  // Time is left out on purpose, so expected lists can be written as output and clip alone. A test
  // that cares about timing must compare the time field itself.
  bool operator==(const Played& o) const { return output == o.output && clip == o.clip; }
};

// GoogleTest finds this operator through the argument's namespace and uses it to print readable
// values when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Played& p) {
  return os << "{output " << p.output << ", " << p.clip << ", t=" << p.time << "}";
}

// "Audio/piano/4/C" -> 4
int OctaveOf(const std::string& clip) {
  // The search starts at 6, just past "Audio/", so it finds the slash after the instrument. In
  // "Audio/piano/4/C" that is index 11, the next slash is at 13, and the one character between
  // them is "4". A path without an octave, such as an effect's, must not be passed in.
  auto first = clip.find('/', 6);
  return std::stoi(clip.substr(first + 1, clip.find('/', first + 1) - first - 1));
}

std::string DataDir(const char* sub) { return std::string(EARWISE_MUSIC_TEST_DATA) + "/" + sub; }

// A headless host with a stand-in home screen and a settings view holding
// the three instrument toggles in one group.
struct Rig {
  explicit Rig(const char* resources = "resources")
      : host(std::make_unique<HeadlessHost>(HeadlessHost::Options{.resources = DataDir(resources)})) {
    // These two are static and outlive a player, so values set by one test would reach the next
    // one in the same process. Each new Rig puts them back to zero.
    AudioManager::minOctave = 0;
    AudioManager::exampleOctaveCounter = 0;
    RegisterMusicComponents(host->registry());
    canvas = host->scene().CreateRoot("Canvas");
    home = canvas->AddChild("Home")->AddComponent<TestHome>();
    settings = canvas->AddChild("Settings");
    settings->toggleGroup.emplace();
    // Allows the state in which no toggle is on, which is how every Rig begins and what the case
    // of an unknown sound type with no toggle on depends on.
    settings->toggleGroup->allowSwitchOff = true;
    guitar = MakeToggle("Guitar");
    piano = MakeToggle("Piano");
    bass = MakeToggle("Bass");
  }

  View* MakeToggle(const std::string& name) {
    View* toggle = settings->AddChild(name);
    toggle->toggle.emplace();
    // All three toggles name the settings view as their group, which is what makes turning one on
    // turn the others off.
    toggle->toggle->group = settings;
    return toggle;
  }

  // The player as the start scene makes it: fields set, then created.
  AudioManager* CreatePlayer(bool withToggles = true) {
    View* view = canvas->AddChild("AudioManager");
    // The view is inactive while the component is added, so start-up waits for SetActive(true)
    // below. Without this the player would start before its toggle fields were filled in.
    view->SetActive(false);
    auto* made = view->AddComponent<AudioManager>();
    // Without toggles the three fields keep their defaults, which is how a player with no settings
    // view is made.
    if (withToggles) {
      made->toggleGuitar = guitar;
      made->togglePiano = piano;
      made->toggleBass = bass;
    }
    view->SetActive(true);
    return made;
  }

  RecordingAudio& audio() const { return host->audio(); }

  // Builds a fresh list from the whole event log on each call, oldest first, so a list taken
  // earlier does not grow with later plays.
  std::vector<Played> Plays() const {
    std::vector<Played> out;
    for (const auto& e : audio().events)
      if (e.kind == AudioEvent::Play) out.push_back({e.output, e.clip, e.time});
    return out;
  }
  // Plays after the first `count` ones.
  std::vector<Played> PlaysAfter(size_t count) const {
    // The count is clamped to the list's size, so a count beyond the end gives an empty list and
    // not an iterator past the end.
    auto all = Plays();
    return {all.begin() + static_cast<long>(std::min(count, all.size())), all.end()};
  }
  // Counts load requests, not distinct clips: loading one instrument's 36 notes twice counts 72.
  int LoadsOf(const std::string& prefix) const {
    return static_cast<int>(std::count_if(audio().loaded.begin(), audio().loaded.end(),
                                          [&](const std::string& p) { return p.starts_with(prefix); }));
  }
  // The instrument all three banks hold, or "mixed" / "empty".
  static std::string BankFolder(const AudioManager& player) {
    // Takes the instrument from each path: in "Audio/bass/2/C" the slash found from index 6 is at
    // 10, so four characters from 6 give "bass". The first null slot ends the walk with "empty",
    // even when other slots are filled.
    std::string folder;
    for (const auto* bank : {&player.audioClipOctave2, &player.audioClipOctave3, &player.audioClipOctave4})
      for (const auto& clip : *bank) {
        if (!clip) return "empty";
        std::string f = clip->path().substr(6, clip->path().find('/', 6) - 6);
        if (!folder.empty() && f != folder) return "mixed";
        folder = f;
      }
    return folder;
  }
  // When output `number` stopped at or after `since`, or -1.
  double StopTime(int number, double since) const {
    // The log is in time order, so the first match is the earliest stop. A stop at exactly the
    // given time counts, and -1 lies outside the simulated times, so callers can test the sign.
    for (const auto& e : audio().events)
      if (e.kind == AudioEvent::Stop && e.output == number && e.time >= since) return e.time;
    return -1;
  }

  // Owns the scene that the raw pointers below point into. They are valid as long as this host
  // lives and are not deleted here.
  std::unique_ptr<HeadlessHost> host;
  View* canvas = nullptr;
  View* settings = nullptr;
  TestHome* home = nullptr;
  View* guitar = nullptr;
  View* piano = nullptr;
  View* bass = nullptr;
};

class AudioManagerTest : public testing::Test {
 protected:
  // A player with stand-in clips, some frames in so that frame times are real.
  AudioManager* Start(int soundType) {
    // The type has to be stored before the player is created, because the player chooses its banks
    // while starting.
    rig.host->store().SetInt("SoundType", soundType);
    AudioManager* made = rig.CreatePlayer();
    rig.host->RunFor(0.1);
    return made;
  }
  Rig rig;
};

TEST_F(AudioManagerTest, FirstStartChoosesThePianoLoadsEverythingAndParsesTheCatalog) {
  AudioManager* player = rig.CreatePlayer();
  EXPECT_EQ(AudioManager::instance.get(), player);
  // The default of -1 tells an absent key from a stored 0, so reading 0 here shows that the player
  // wrote its choice back.
  EXPECT_EQ(rig.host->store().GetInt("SoundType", -1), 0);
  EXPECT_EQ(player->sharedSoundType, 0);
  EXPECT_TRUE(rig.piano->toggle->isOn);
  EXPECT_FALSE(rig.guitar->toggle->isOn);
  EXPECT_FALSE(rig.bass->toggle->isOn);

  EXPECT_EQ(rig.audio().loaded.size(), 38u) << "36 notes and the two effects";
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    const std::string name(NoteFileName(n));
    EXPECT_EQ(player->audioClipOctave2[n]->path(), "Audio/piano/2/" + name);
    EXPECT_EQ(player->audioClipOctave3[n]->path(), "Audio/piano/3/" + name);
    EXPECT_EQ(player->audioClipOctave4[n]->path(), "Audio/piano/4/" + name);
  }
  EXPECT_EQ(player->positiveSound->path(), "Audio/positive");
  EXPECT_EQ(player->negativeSound->path(), "Audio/negative");

  ASSERT_EQ(player->chords.size(), 5u);
  // A negative number marks a note one octave lower and is shifted by one: -10 stands for note 9,
  // the A, which the chord test below hears from octave 2. The shift leaves 0 free to mean C in
  // the middle octave.
  EXPECT_EQ(player->chords[1].notes, (std::vector<int>{-10, 0, 4}));
  for (int k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ(player->Output(k)->volume(), 0.85f) << k;
  EXPECT_EQ(player->latestOctave, 1);
  EXPECT_TRUE(player->quizOctave.empty());
}

TEST_F(AudioManagerTest, StoredSoundTypeAndSelectedTrackDecideTheBanks) {
  struct Case {
    const char* what;
    int stored;  // -1: absent
    int mode;
    bool withToggles;
    const char* presetOn;  // a toggle on before start, or ""
    std::string banks;
    int storedAfter;
    int shared;
  };
  // The stored type and the shared one can differ from the banks. On the chord track a stored 2
  // stays 2 while piano is loaded. An unknown 7 becomes 1 when the guitar toggle is on, but stays
  // 7 when no toggle is on. Without toggles an unknown 9 falls back to 0.
  const Case cases[] = {
      {"first start", -1, 0, true, "", "piano", 0, 0},
      {"guitar", 1, 0, true, "", "guitar", 1, 1},
      {"bass", 2, 0, true, "", "bass", 2, 2},
      {"the chord track plays piano and keeps the bass chosen", 2, 1, true, "", "piano", 2, 2},
      {"an unknown type follows the toggle that is on", 7, 0, true, "Guitar", "guitar", 1, 1},
      {"an unknown type with no toggle on loads nothing", 7, 0, true, "", "empty", 7, 7},
      {"no settings view: the type decides", 1, 0, false, "", "guitar", 1, 1},
      {"no settings view and an unknown type: piano", 9, 0, false, "", "piano", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own store, toggles and player, so it builds a new Rig and leaves the
    // fixture's alone.
    Rig r;
    r.audio().missingClipLength = 2.0;
    if (c.stored >= 0) r.host->store().SetInt("SoundType", c.stored);
    r.home->Mode = c.mode;
    // Sets the field directly, before any player exists. The empty string is skipped by testing
    // its first character.
    if (*c.presetOn) r.settings->Find(c.presetOn)->toggle->isOn = true;
    AudioManager* player = r.CreatePlayer(c.withToggles);
    EXPECT_EQ(Rig::BankFolder(*player), c.banks);
    EXPECT_EQ(r.host->store().GetInt("SoundType", -1), c.storedAfter);
    EXPECT_EQ(player->sharedSoundType, c.shared);
  }
}

TEST_F(AudioManagerTest, SwitchingTracksReloadsPianoThenTheToggledInstrument) {
  AudioManager* player = Start(2);
  EXPECT_EQ(Rig::BankFolder(*player), "bass");
  rig.home->Mode = 1;
  player->LoadSettingSound();
  EXPECT_EQ(Rig::BankFolder(*player), "piano");
  EXPECT_EQ(rig.host->store().GetInt("SoundType"), 2) << "the chord track never changes the setting";
  EXPECT_EQ(player->sharedSoundType, 2);
  // Nothing has touched the toggles since the start, so leaving the chord track must bring back
  // the bass from them.
  rig.home->Mode = 0;
  player->LoadSettingSound();
  EXPECT_EQ(Rig::BankFolder(*player), "bass");
  EXPECT_EQ(rig.LoadsOf("Audio/bass/"), 72) << "bass, piano, bass again";
}

TEST_F(AudioManagerTest, TogglesBoundToTheSettingLoadEachInstrumentOnce) {
  // Stays null until CreatePlayer returns, so toggle changes made during start-up do not call into
  // the player through the callbacks. They capture this variable by reference and see the player
  // once it is assigned.
  AudioManager* player = nullptr;
  for (View* t : {rig.guitar, rig.piano, rig.bass})
    t->toggle->onValueChanged.push_back([&](bool) {
      if (player) player->LoadSettingSound();
    });
  player = rig.CreatePlayer();
  // Changing the toggles from inside this call may come back into LoadSettingSound through the
  // callbacks above. The count of 36 below holds only if such nested calls do not load the banks
  // again.
  player->LoadSoundType(1);
  EXPECT_TRUE(rig.guitar->toggle->isOn);
  EXPECT_FALSE(rig.piano->toggle->isOn);
  EXPECT_EQ(rig.LoadsOf("Audio/guitar/"), 36);
  EXPECT_EQ(rig.host->store().GetInt("SoundType"), 1);

  // A tap on the bass toggle turns the guitar off and the bass on: two changes, one load.
  SetToggleIsOn(*rig.bass, true);
  EXPECT_EQ(rig.LoadsOf("Audio/bass/"), 36);
  EXPECT_EQ(Rig::BankFolder(*player), "bass");
  EXPECT_EQ(rig.host->store().GetInt("SoundType"), 2);
  EXPECT_EQ(player->sharedSoundType, 2);
}

TEST_F(AudioManagerTest, DirectBankLoadsReplaceOneOctave) {
  AudioManager* player = Start(0);
  // Index 11 is the last slot, so checking it shows that the whole octave was replaced, while the
  // same slot one octave down must still hold the piano.
  player->LoadGuitarSoundOctave4();
  EXPECT_EQ(player->audioClipOctave4[11]->path(), "Audio/guitar/4/B");
  EXPECT_EQ(player->audioClipOctave3[11]->path(), "Audio/piano/3/B");
  player->LoadBassSoundOctave2();
  EXPECT_EQ(player->audioClipOctave2[6]->path(), "Audio/bass/2/F#");
}

TEST_F(AudioManagerTest, MissingClipsLeaveSlotsEmptyAndPlaySilently) {
  // A negative length makes the host return no clip at all for a missing file. It is set before
  // the player is created because the banks are loaded during start-up.
  rig.audio().missingClipLength = -1;
  AudioManager* player = rig.CreatePlayer();
  EXPECT_EQ(player->audioClipOctave3[0], nullptr);
  player->PlayOneShotOctave3(0);
  player->PlayChord(0);
  player->PlayEffect(true);
  rig.host->RunFor(0.1);
  EXPECT_TRUE(rig.Plays().empty());
}

TEST_F(AudioManagerTest, ThreeQuickPianoPressesRingTogetherAndTheFourthTakesOutputOne) {
  AudioManager* player = Start(0);
  player->PlayOneShotOctave3(0);
  // Moves on one frame, far less than a clip's length, so each press finds the earlier notes still
  // sounding.
  rig.host->Step();
  player->PlayOneShotOctave3(4);
  rig.host->Step();
  player->PlayOneShotOctave3(7);
  rig.host->Step();
  player->PlayOneShotOctave3(11);
  EXPECT_EQ(rig.Plays(),
            (std::vector<Played>{
                {1, "Audio/piano/3/C"}, {2, "Audio/piano/3/E"}, {3, "Audio/piano/3/G"}, {1, "Audio/piano/3/B"}}));
  EXPECT_TRUE(player->audioSource2->IsPlaying());
  EXPECT_TRUE(player->audioSource3->IsPlaying());
  rig.host->RunFor(0.5);
  for (int k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ(player->Output(k)->volume(), 0.85f) << "no fading on the piano";
}

TEST_F(AudioManagerTest, OutputChoiceFollowsWhichOutputsStillSound) {
  // Stand-in clips last 2 s: outputs are freed by time, not by presses.
  AudioManager* player = Start(1);
  player->PlayOneShotOctave3(0);  // 1
  rig.host->RunFor(1.0);
  player->PlayOneShotOctave3(1);  // 2 (1 sounds, 2 free)
  rig.host->RunFor(1.5);          // output 1 has ended, 2 still sounds
  player->PlayOneShotOctave3(2);  // 3 (2 sounds, 3 free)
  rig.host->RunFor(1.0);          // only 3 sounds
  player->PlayOneShotOctave3(3);  // 1 (neither rule holds)
  player->PlayOneShotOctave3(4);  // 2
  EXPECT_EQ(rig.Plays(), (std::vector<Played>{{1, "Audio/guitar/3/C"},
                                              {2, "Audio/guitar/3/C#"},
                                              {3, "Audio/guitar/3/D"},
                                              {1, "Audio/guitar/3/D#"},
                                              {2, "Audio/guitar/3/E"}}));
}

TEST_F(AudioManagerTest, BassNotesFadeTheOlderOutputWithinFiftyMilliseconds) {
  AudioManager* player = Start(2);
  player->PlayOneShotOctave3(0);
  rig.host->Step();
  // Taken just before the press, so that StopTime skips any stop from before this note.
  const double second = rig.audio().now();
  player->PlayOneShotOctave3(4);
  EXPECT_EQ(rig.Plays().back(), (Played{2, "Audio/bass/3/E"}));
  EXPECT_LT(player->audioSource1->volume(), 0.85f) << "the fade starts at once";
  rig.host->RunFor(0.1);
  double stopped = rig.StopTime(1, second);
  ASSERT_GE(stopped, 0) << "output 1 is stopped";
  // The small allowance covers rounding in the summed frame times, not a longer fade.
  EXPECT_LE(stopped - second, 0.05 + 1e-9);
  EXPECT_FALSE(player->audioSource1->IsPlaying());
  EXPECT_TRUE(player->audioSource2->IsPlaying());
  EXPECT_FLOAT_EQ(player->audioSource1->volume(), 0.85f) << "back to full volume for the next note";
  // The volume falls step by step, never below zero.
  float last = 0.85f;
  for (const auto& e : rig.audio().events)
    if (e.kind == AudioEvent::Volume && e.output == 1 && e.time >= second && e.time < stopped) {
      EXPECT_LT(e.volume, last);
      EXPECT_GT(e.volume, 0.f);
      last = e.volume;
    }

  const double third = rig.audio().now();
  // Output 1 is silent by now and 2 is sounding, so this note goes to 3 and output 2 is the one to
  // fade.
  player->PlayOneShotOctave3(7);
  EXPECT_EQ(rig.Plays().back(), (Played{3, "Audio/bass/3/G"}));
  rig.host->RunFor(0.1);
  stopped = rig.StopTime(2, third);
  ASSERT_GE(stopped, 0);
  EXPECT_LE(stopped - third, 0.05 + 1e-9);
  EXPECT_TRUE(player->audioSource3->IsPlaying());
  EXPECT_LT(rig.StopTime(1, third), 0) << "a silent output is left alone";
}

TEST_F(AudioManagerTest, BassFadesLeaveEveryOutputAtThePlayersVolume) {
  AudioManager* player = Start(2);
  // Four presses in one frame: output 2 would be faded twice, and output 1
  // gets its new note while its own fade still runs (that fade ends it).
  for (int n : {0, 1, 2, 3}) player->PlayOneShotOctave3(n);
  EXPECT_EQ(rig.Plays(),
            (std::vector<Played>{
                {1, "Audio/bass/3/C"}, {2, "Audio/bass/3/C#"}, {3, "Audio/bass/3/D"}, {1, "Audio/bass/3/D#"}}));
  // Four times the 50 ms fade, but far less than a 2 s clip, so silence afterwards comes from the
  // fades and not from clips running out.
  rig.host->RunFor(0.2);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(player->Output(k)->volume(), 0.85f);
    EXPECT_FALSE(player->Output(k)->IsPlaying());
  }

  // A volume change during a fade is the one the output returns to.
  player->PlayOneShotOctave3(0);
  player->PlayOneShotOctave3(1);
  // Output 1 is fading at this moment. Its fade must end at 0.45, so the volume to return to
  // cannot be one remembered from when the fade began.
  player->SetupAudioVolume(0.45f);
  rig.host->RunFor(0.2);
  for (int k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ(player->Output(k)->volume(), 0.45f) << k;
}

TEST_F(AudioManagerTest, OneShotsPlayFromTheirOctavesBank) {
  AudioManager* player = Start(0);
  player->PlayOneShotOctave2(1);
  player->PlayOneShotOctave3(10);
  player->PlayOneShotOctave4(11);
  // The nearest values outside the valid notes 0 to 11. They must add no play, which the exact
  // list of three below confirms.
  for (int bad : {-1, 12}) {
    player->PlayOneShotOctave2(bad);
    player->PlayOneShotOctave3(bad);
    player->PlayOneShotOctave4(bad);
  }
  EXPECT_EQ(rig.Plays(),
            (std::vector<Played>{{1, "Audio/piano/2/C#"}, {2, "Audio/piano/3/A#"}, {3, "Audio/piano/4/B"}}));
}

TEST_F(AudioManagerTest, RandomOctaveFromOctaveThreeUpAlternates) {
  AudioManager* player = Start(0);
  std::vector<int> octaves;
  for (int k = 0; k < 10; ++k) {
    // The second argument is the lowest octave index allowed, here 1, leaving octaves 3 and 4.
    // Since the previous octave is not repeated and latestOctave starts at 1, the first play must
    // be octave 4 and the rest alternate, whatever the random source gives.
    player->PlayRandomOctave(9, 1);
    octaves.push_back(OctaveOf(rig.Plays().back().clip));
    EXPECT_EQ(player->latestOctave, octaves.back() - 2);
  }
  EXPECT_EQ(octaves, (std::vector<int>{4, 3, 4, 3, 4, 3, 4, 3, 4, 3}));
}

TEST_F(AudioManagerTest, RandomOctavesDrawAgainWhileTheyRepeatThePreviousOne) {
  AudioManager* player = Start(0);
  struct Step {
    const char* what;
    std::vector<int> draws;
    std::function<void()> play;
    int octave;  // played
  };
  // The steps run in order on one player, each starting from the latestOctave the last one left.
  // The first begins at 1, so draws 1, 1 are refused and 2 gives octave 4. In the form with two
  // octaves a draw is a position: with 1 and 2 on offer, draw 1 means index 2, octave 4. Where a
  // single octave is on offer, a repeat has to be accepted or the drawing would not end.
  const Step steps[] = {
      {"repeats of octave 3 are drawn again", {1, 1, 2}, [&] { player->PlayRandomOctave(0, 0); }, 4},
      {"anything but octave 4", {2, 0}, [&] { player->PlayRandomOctave(0, 0); }, 2},
      {"second form: a draw of 1 picks the second octave", {1}, [&] { player->PlayRandomOctave(0, 1, 2); }, 4},
      {"second form: repeats are picked again", {1, 1, 0}, [&] { player->PlayRandomOctave(0, 1, 2); }, 3},
      {"only octave 4 to choose from: no endless drawing", {2}, [&] { player->PlayRandomOctave(0, 2); }, 4},
      {"", {2}, [&] { player->PlayRandomOctave(0, 2); }, 4},
      {"second form with one octave twice", {0}, [&] { player->PlayRandomOctave(0, 2, 2); }, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    rig.host->random().Queue(step.draws);
    step.play();
    EXPECT_EQ(OctaveOf(rig.Plays().back().clip), step.octave);
    EXPECT_EQ(player->latestOctave, step.octave - 2);
    // Every queued draw was used: the next one comes from the seeded source.
    rig.host->random().Queue({0});
    EXPECT_EQ(rig.host->random().Range(0, 3), 0);
  }
}

TEST_F(AudioManagerTest, GameOctavesAreRememberedInPlayingOrder) {
  AudioManager* player = Start(0);
  // The second 1 repeats the first and is kept, unlike in PlayRandomOctave, which would draw again
  // and leave a different list.
  rig.host->random().Queue({1, 1, 2});
  player->PlayRandomOctaveQuizMode(0, 0);
  player->PlayRandomOctaveQuizMode(4, 0);
  player->PlayRandomOctaveQuizMode(7, 1);
  EXPECT_EQ(player->quizOctave, (std::vector<int>{1, 1, 2})) << "repeats allowed";
  EXPECT_EQ(player->latestOctave, 1) << "untouched by the game";
  const size_t before = rig.Plays().size();
  // The second argument is a position in quizOctave, not an octave. Position 2 holds index 2,
  // octave 4, and position 0 holds index 1, octave 3. Position 3 is one past the end.
  player->PlayOctaveQuizMode(5, 2);
  player->PlayOctaveQuizMode(5, 0);
  player->PlayOctaveQuizMode(5, 3);  // no such note in the game: silent
  player->PlayOctaveQuizMode(5, -1);
  auto plays = rig.PlaysAfter(before);
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[0].clip, "Audio/piano/4/F");
  EXPECT_EQ(plays[1].clip, "Audio/piano/3/F");
}

TEST_F(AudioManagerTest, LatestAndExampleOctaves) {
  AudioManager* player = Start(0);
  player->latestOctave = 2;
  player->PlayLatestOctave(9);
  EXPECT_EQ(rig.Plays().back().clip, "Audio/piano/4/A");
  player->latestOctave = 5;
  const size_t before = rig.Plays().size();
  player->PlayLatestOctave(9);
  EXPECT_EQ(rig.Plays().size(), before) << "an octave index outside 0..2 plays nothing";

  struct Case {
    int minOctave;
    int counter;
    std::vector<int> octaves;
  };
  // The counter is the octave index to play next, and it returns to minOctave once it passes 2.
  // Starting at 3 with a minimum of 1, it goes back to 1 and plays octave 3, then 2 plays octave
  // 4, then it wraps again. With a minimum of 0 it runs through all three octaves.
  const Case cases[] = {{1, 3, {3, 4, 3, 4, 3}}, {0, 0, {2, 3, 4, 2, 3}}, {1, 2, {4, 3, 4, 3, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("minOctave " + std::to_string(c.minOctave) + ", counter " + std::to_string(c.counter));
    AudioManager::minOctave = c.minOctave;
    AudioManager::exampleOctaveCounter = c.counter;
    std::vector<int> octaves;
    for (size_t k = 0; k < c.octaves.size(); ++k) {
      player->PlayExampleOctave(2);
      octaves.push_back(OctaveOf(rig.Plays().back().clip));
    }
    EXPECT_EQ(octaves, c.octaves);
  }
}

TEST_F(AudioManagerTest, ChordsPlayTheirThreeNotesOnTheThreeOutputsAtOnce) {
  AudioManager* player = Start(2);  // bass chosen: chords still neither choose nor fade
  // Leaves output 1 sounding, so a chord that picked outputs the way single notes do would begin
  // on 2. The expected lists show it starting on 1.
  player->PlayOneShotOctave3(11);
  size_t before = rig.Plays().size();
  player->PlayChord(0);
  auto plays = rig.PlaysAfter(before);
  EXPECT_EQ(plays, (std::vector<Played>{{1, "Audio/bass/3/C"}, {2, "Audio/bass/3/E"}, {3, "Audio/bass/3/G"}}));
  for (const auto& p : plays) EXPECT_EQ(p.time, plays[0].time);

  before = rig.Plays().size();
  player->PlayChord(1);  // -A C E: the A an octave lower
  EXPECT_EQ(rig.PlaysAfter(before),
            (std::vector<Played>{{1, "Audio/bass/2/A"}, {2, "Audio/bass/3/C"}, {3, "Audio/bass/3/E"}}));

  before = rig.Plays().size();
  for (int silent : {3, 5, -1, 99}) player->PlayChord(silent);  // four notes, or no such chord
  EXPECT_EQ(rig.Plays().size(), before);
  // Longer than the 50 ms bass fade and shorter than a clip, so an output that is still playing
  // was not faded.
  rig.host->RunFor(0.2);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(player->Output(k)->IsPlaying()) << k;
}

TEST_F(AudioManagerTest, EffectsTakeTheNextOutputWithoutFading) {
  AudioManager* player = Start(2);
  player->PlayEffect(true);
  player->PlayEffect(false);
  EXPECT_EQ(rig.Plays(), (std::vector<Played>{{1, "Audio/positive"}, {2, "Audio/negative"}}));
  rig.host->RunFor(0.2);
  EXPECT_TRUE(player->audioSource1->IsPlaying()) << "effects never fade, even on the bass";
  EXPECT_FLOAT_EQ(player->audioSource1->volume(), 0.85f);
}

// The screens give the outputs different volumes (0.85 for single notes,
// 0.45 for chords); the effects are heard at one level on all of them, and
// the next note on the same output plays at the volume alone again.
TEST_F(AudioManagerTest, EffectsSoundAtOneLevelWhateverTheVolume) {
  AudioManager* player = Start(0);
  struct Case {
    const char* screen;
    float volume;
  };
  for (const Case c : {Case{"note lesson", 0.85f}, Case{"chord lesson", 0.45f}, Case{"lowered", 0.2f}}) {
    SCOPED_TRACE(c.screen);
    player->SetupAudioVolume(c.volume);
    // An index into the full event log rather than a count of plays, because the volume and clip
    // gain are read from the events themselves.
    const size_t before = rig.audio().events.size();
    player->PlayEffect(true);
    rig.host->RunFor(2.5);  // every output free again: the note takes the effect's output
    player->PlayOneShotOctave3(0);
    std::vector<const AudioEvent*> plays;
    // The pointers refer to elements of the log and stay valid until another event is added, so
    // they are collected after the last play and used before the clock moves again.
    for (size_t i = before; i < rig.audio().events.size(); ++i)
      if (rig.audio().events[i].kind == AudioEvent::Play) plays.push_back(&rig.audio().events[i]);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0]->clip, "Audio/positive");
    EXPECT_EQ(plays[1]->output, plays[0]->output);
    EXPECT_FLOAT_EQ(plays[0]->volume, c.volume) << "the output keeps the screen's volume";
    // The effect keeps the output's volume and makes up the difference with clip gain: at 0.45 the
    // gain has to be kEffectLevel / 0.45. The note that follows must have its gain back at 1, or
    // it would be heard at the effect's level.
    EXPECT_FLOAT_EQ(plays[0]->volume * plays[0]->clipGain, AudioManager::kEffectLevel);
    EXPECT_FLOAT_EQ(plays[1]->volume * plays[1]->clipGain, c.volume) << "the note at the volume alone";
    rig.host->RunFor(2.5);
  }
  // At volume 0 no gain can reach the effect level, and dividing by the volume would give no
  // finite number. The product must still come out as 0.
  player->SetupAudioVolume(0.f);
  player->PlayEffect(false);
  EXPECT_FLOAT_EQ(rig.audio().events.back().volume * rig.audio().events.back().clipGain, 0.f) << "muted stays muted";
}

TEST_F(AudioManagerTest, SetupAudioVolumeSetsAllThreeOutputs) {
  AudioManager* player = Start(0);
  for (float volume : {0.45f, 0.85f, 0.f}) {
    player->SetupAudioVolume(volume);
    for (int k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ(player->Output(k)->volume(), volume) << k;
  }
}

TEST_F(AudioManagerTest, ASecondPlayerRemovesItself) {
  AudioManager* first = Start(0);
  View* second = rig.canvas->AddChild("Second");
  second->AddComponent<AudioManager>();
  // Removal is put off until destructions are applied, so the second view can be expected to be
  // gone only after this call. The whole view goes, not just its component.
  rig.host->scene().ApplyDestructions();
  EXPECT_EQ(AudioManager::instance.get(), first);
  EXPECT_EQ(rig.canvas->Find("Second"), nullptr);
}

TEST_F(AudioManagerTest, AMissingOrBrokenCatalogLeavesNoChordsAndSaysWhy) {
  struct Case {
    const char* resources;
    const char* mentions;
  };
  for (const Case& c : {Case{"no_catalog", "missing"}, Case{"bad_catalog", "F#"}}) {
    SCOPED_TRACE(c.resources);
    Rig r(c.resources);
    AudioManager* player = r.CreatePlayer();
    EXPECT_TRUE(player->chords.empty());
    // Stops the test here if the count is wrong, because the lines below read the first error.
    ASSERT_EQ(r.host->log().errors.size(), 1u);
    EXPECT_NE(r.host->log().errors[0].find("ChordData"), std::string::npos);
    EXPECT_NE(r.host->log().errors[0].find(c.mentions), std::string::npos) << r.host->log().errors[0];
    // With no chords loaded, index 0 is already out of range and must be silent like any other
    // missing chord.
    player->PlayChord(0);
    EXPECT_TRUE(r.Plays().empty());
  }
}

}  // namespace
}  // namespace earwise
