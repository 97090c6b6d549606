/*
 * Puts counted mix-ups into words and gathers the notes a practice run would start with. Note and
 * chord sentences share one template and differ in how a name is looked up. Nothing is stored
 * here: the offer is worked out from the data manager's records at each call.
 */
#include "screens/statistics/mixup_texts.h"

#include "core/data_manager.h"
#include "core/mixups.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"

namespace earwise {

std::string TimesText(int count) {
  if (count == 1) return "once";
  if (count == 2) return "twice";
  return std::to_string(count) + " times";
}

std::string MixupSentence(const std::string& heard, const std::string& played, int count) {
  return "You hear " + heard + " when it's " + played + " \u2014 " + TimesText(count);
}

std::string NoteMixupSentence(const MixupPair& pair) {
  return MixupSentence(KeybordNote::GetNoteStringByInt(pair.answered), KeybordNote::GetNoteStringByInt(pair.asked),
                       pair.count);
}

namespace {

// A number outside the chord table, or a missing audio manager, still gives a usable name: 7
// becomes "chord 7".
std::string ChordName(int chord) {
  const AudioManager* audio = AudioManager::instance.get();
  if (audio && chord >= 0 && chord < static_cast<int>(audio->chords.size()))
    return KeybordNote::GetChordString(audio->chords[static_cast<size_t>(chord)]);
  return "chord " + std::to_string(chord);
}

}  // namespace

std::string ChordMixupSentence(const MixupPair& pair) {
  return MixupSentence(ChordName(pair.answered), ChordName(pair.asked), pair.count);
}

WeakNotesOffer CurrentWeakNotes() {
  WeakNotesOffer offer;
  const DataManager* data = DataManager::instance.get();
  if (data) offer.notes = WeakNotePreset(FindWeakNotes(data->profileData, data->mixupData));
  if (!offer.notes.empty()) return offer;
  // One note asked kWeakNoteMinimumAsked times is enough to blame the answers rather than their
  // number; without a data manager it stays false.
  bool askedEnough = false;
  if (data)
    for (int played : data->profileData.allPlayed) askedEnough = askedEnough || played >= kWeakNoteMinimumAsked;
  // Short enough for one line of the training panel.
  offer.reason = askedEnough ? "No weak notes yet" : "Too few answers yet for weak notes";
  return offer;
}

}  // namespace earwise
