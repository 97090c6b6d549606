// earwise-samplegen: renders the app's instrument samples and effect jingles
// from a General MIDI SoundFont, offline, in tune and level-matched.
//
//   earwise-samplegen --soundfont FILE.sf2 --resources DIR
//
// Writes DIR/Audio/<instrument>/<octave>/<note>.wav and the two effect
// sounds, then prints the tuning corrections, the levels and the render time.
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "samplegen/cli.h"
#include "samplegen/layout.h"
#include "samplegen/loudness.h"
#include "samplegen/pitch.h"
#include "samplegen/wav.h"

namespace sg = earwise::samplegen;
namespace fs = std::filesystem;

namespace {

// Every note clip: attack at once, held, released, faded to true silence
// before the next question can start.
constexpr double kNoteLength = 2.0;
constexpr double kNoteHold = 1.6;
constexpr double kFadeLength = 0.25;
// A note is re-rendered until its first partial is this close to equal
// temperament; the corrections are exact in cents, so this takes one or two
// passes.
constexpr double kTuneToleranceCents = 0.25;
constexpr int kMaxTuningPasses = 4;

struct NoteEvent {
  double at = 0.0;        // seconds from the start of the render
  double duration = 0.0;  // until note-off
  int key = 60;
  int velocity = 100;
};

struct Options {
  fs::path soundfont;
  fs::path resources;
  bool verbose = false;
};

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: earwise-samplegen --soundfont FILE.sf2 --resources DIR [--verbose]\n"
               "       earwise-samplegen --help | --version\n"
               "Renders the piano, guitar and bass clips and the effect sounds into DIR/Audio.\n");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    sg::answerHelpOrVersion(arg, "earwise-samplegen", usage);
    if (arg == "--soundfont" && i + 1 < argc) {
      options.soundfont = argv[++i];
    } else if (arg == "--resources" && i + 1 < argc) {
      options.resources = argv[++i];
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      usage(stderr);
      std::exit(2);
    }
  }
  if (options.soundfont.empty() || options.resources.empty()) {
    usage(stderr);
    std::exit(2);
  }
  return options;
}

// One offline synthesizer: no audio driver, effects off, rendering into
// buffers as fast as the CPU allows.
class Synth {
 public:
  explicit Synth(const fs::path& soundfont) {
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", sg::kSampleRate);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setnum(settings_, "synth.gain", 0.5);
    // Only the selected program's samples are read into memory.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr) throw std::runtime_error("cannot create the synthesizer");
    sfont_ = fluid_synth_sfload(synth_, soundfont.c_str(), 1);
    if (sfont_ == FLUID_FAILED) throw std::runtime_error("cannot load " + soundfont.string());
    fluid_synth_set_interp_method(synth_, -1, FLUID_INTERP_HIGHEST);
  }
  ~Synth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // Channel `channel` plays GM program `program` through the per-key tuning
  // table with the same number.
  void setProgram(int channel, int program) {
    if (fluid_synth_program_select(synth_, channel, sfont_, 0, program) != FLUID_OK)
      throw std::runtime_error("no GM program " + std::to_string(program));
    fluid_synth_cc(synth_, channel, 10, 64);  // centred: the clip is mixed to mono
    fluid_synth_cc(synth_, channel, 91, 0);   // no reverb send
    fluid_synth_cc(synth_, channel, 93, 0);   // no chorus send
  }

  // `offsetCents[k]` moves key k away from equal temperament.
  void setTuning(int channel, const std::array<double, 128>& offsetCents) {
    std::array<double, 128> pitch{};
    for (std::size_t k = 0; k < pitch.size(); ++k) pitch[k] = 100.0 * static_cast<double>(k) + offsetCents[k];
    const std::string name = "earwise" + std::to_string(channel);
    fluid_synth_activate_key_tuning(synth_, 0, channel, name.c_str(), pitch.data(), 1);
    fluid_synth_activate_tuning(synth_, channel, 0, channel, 1);
  }

  // Renders the events on `channel` from silence, mixed to mono.
  std::vector<float> render(int channel, const std::vector<NoteEvent>& events, double seconds) {
    fluid_synth_all_sounds_off(synth_, -1);
    struct Change {
      std::size_t frame;
      bool on;
      int key;
      int velocity;
    };
    std::vector<Change> changes;
    for (const auto& e : events) {
      changes.push_back({toFrames(e.at), true, e.key, e.velocity});
      changes.push_back({toFrames(e.at + e.duration), false, e.key, 0});
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });

    const std::size_t total = toFrames(seconds);
    std::vector<float> left(total), right(total), mono(total);
    std::size_t done = 0;
    auto renderUpTo = [&](std::size_t frame) {
      frame = std::min(frame, total);
      while (done < frame) {
        const auto n = static_cast<int>(std::min<std::size_t>(frame - done, 4096));
        fluid_synth_write_float(synth_, n, left.data() + done, 0, 1, right.data() + done, 0, 1);
        done += static_cast<std::size_t>(n);
      }
    };
    for (const auto& c : changes) {
      renderUpTo(c.frame);
      if (c.on) fluid_synth_noteon(synth_, channel, c.key, c.velocity);
      else fluid_synth_noteoff(synth_, channel, c.key);
    }
    renderUpTo(total);
    for (std::size_t i = 0; i < total; ++i) mono[i] = 0.5F * (left[i] + right[i]);
    return mono;
  }

 private:
  static std::size_t toFrames(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * sg::kSampleRate));
  }

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  int sfont_ = FLUID_FAILED;
};

// Cuts everything before the attack, keeps `kLeadIn` of it faded in (so the
// cut cannot click), cuts to `seconds` and fades the end to zero. Plucked
// samples start with a little finger noise well before the note itself; the
// threshold sits above that noise so the note, not the noise, starts the clip.
constexpr double kOnsetThreshold = 0.05;  // of the clip's peak, -26 dB
constexpr double kLeadIn = 0.002;

std::vector<float> shapeClip(const std::vector<float>& raw, double seconds) {
  const std::size_t onset = sg::firstIndexAbove(raw, kOnsetThreshold * sg::peakAbs(raw));
  const auto leadIn = static_cast<std::size_t>(kLeadIn * sg::kSampleRate);
  const std::size_t start = onset > leadIn ? onset - leadIn : 0;
  const auto length = static_cast<std::size_t>(std::lround(seconds * sg::kSampleRate));
  std::vector<float> clip(length, 0.0F);
  for (std::size_t i = 0; i < length && start + i < raw.size(); ++i) clip[i] = raw[start + i];
  auto raisedCosine = [](std::size_t i, std::size_t n) {  // 0 → 1 over n samples
    return static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  };
  for (std::size_t i = 0; i < leadIn && i < length; ++i) clip[i] *= raisedCosine(i, leadIn);
  const auto fade = std::min(length, static_cast<std::size_t>(kFadeLength * sg::kSampleRate));
  for (std::size_t i = 0; i < fade; ++i) clip[length - 1 - i] *= raisedCosine(i, fade);
  return clip;
}

struct TunedNote {
  int key = 0;
  int velocity = 100;
  double expectedHz = 0.0;
  double correctionCents = 0.0;  // of the kept render
  double tryCents = 0.0;         // for the next render
  int renders = 0;
  std::vector<float> clip;
  sg::PitchMeasurement pitch;
  sg::ClipLevel rendered;  // before levelling
  sg::Levelling level;
};

// Renders each key, measures its first partial and retunes the key until it
// lands on equal temperament. Some regions of a GM SoundFont are several
// cents off; this is the only place that can fix them.
void tuneAndRender(Synth& synth, int channel, std::vector<TunedNote>& notes, double hold, double length) {
  std::array<double, 128> offsets{};
  std::vector<TunedNote*> pending;
  for (auto& n : notes) pending.push_back(&n);
  for (int pass = 0; pass < kMaxTuningPasses && !pending.empty(); ++pass) {
    for (const auto* n : pending) offsets.at(static_cast<std::size_t>(n->key)) = n->tryCents;
    synth.setTuning(channel, offsets);
    std::vector<TunedNote*> stillOff;
    for (auto* n : pending) {
      auto clip = shapeClip(synth.render(channel, {{0.0, hold, n->key, n->velocity}}, length + 0.1), length);
      ++n->renders;
      const auto pitch = sg::measureFirstPartial(clip, sg::kSampleRate, n->expectedHz);
      // FluidSynth resolves pitch to whole cents, so a correction can land
      // half a cent either side; keep whichever render came closest.
      if (n->renders == 1 || std::fabs(pitch.cents) < std::fabs(n->pitch.cents)) {
        n->clip = std::move(clip);
        n->pitch = pitch;
        n->correctionCents = n->tryCents;
      }
      if (pitch.peakInBand && std::fabs(pitch.cents) > kTuneToleranceCents) {
        n->tryCents -= pitch.cents;
        stillOff.push_back(n);
      }
    }
    pending = std::move(stillOff);
  }
  // The table the caller renders with afterwards holds the kept corrections.
  for (const auto& n : notes) offsets.at(static_cast<std::size_t>(n.key)) = n.correctionCents;
  synth.setTuning(channel, offsets);
}

// When the clip first rises above `fraction` of its peak.
double onsetMs(const std::vector<float>& clip, double fraction) {
  const std::size_t onset = sg::firstIndexAbove(clip, fraction * sg::peakAbs(clip));
  return 1000.0 * static_cast<double>(onset) / sg::kSampleRate;
}

struct Jingle {
  const char* name;
  bool positive;
  int program;
  double length;
  std::vector<NoteEvent> events;
};

// Our own two jingles: a bright rising major arpeggio for a passed test, a
// soft falling minor figure for a failed one.
std::vector<Jingle> jingles() {
  return {
      {"positive",
       true,
       11 /* Vibraphone */,
       1.1,
       {{0.00, 0.80, 72, 96}, {0.08, 0.72, 76, 92}, {0.16, 0.64, 79, 92}, {0.24, 0.56, 84, 100}}},
      // Legato, and the last note is still held when the clip fades out: the
      // electric piano's key-release noise would spoil a soft ending.
      {"negative",
       false,
       4 /* Electric Piano 1 */,
       1.2,
       {{0.00, 0.26, 67, 70}, {0.22, 0.26, 63, 64}, {0.44, 1.00, 60, 60}}},
  };
}

struct InstrumentResult {
  const sg::Instrument* instrument = nullptr;
  std::vector<TunedNote> notes;  // octave-major, then note number
};

std::vector<TunedNote> renderInstrument(Synth& synth, const sg::Instrument& instrument) {
  std::vector<TunedNote> notes;
  for (int octave : sg::kOctaves) {
    for (int note = 0; note < 12; ++note) {
      TunedNote n;
      n.key = sg::midiKey(instrument, octave, note);
      n.velocity = instrument.velocity;
      n.expectedHz = sg::equalTemperedHz(n.key);
      notes.push_back(std::move(n));
    }
  }
  tuneAndRender(synth, 0, notes, kNoteHold, kNoteLength);
  return notes;
}

struct JingleResult {
  const Jingle* jingle = nullptr;
  std::vector<float> clip;
  double worstCents = 0.0;
  sg::ClipLevel rendered;  // before levelling
  sg::Levelling level;
};

// Each key of the jingle is tuned on its own first, then the figure is
// played with those corrections.
JingleResult renderJingle(Synth& synth, const Jingle& jingle) {
  std::vector<TunedNote> keys;
  for (const auto& e : jingle.events) {
    TunedNote n;
    n.key = e.key;
    n.velocity = e.velocity;
    n.expectedHz = sg::equalTemperedHz(e.key);
    keys.push_back(std::move(n));
  }
  tuneAndRender(synth, 0, keys, 0.6, 0.8);
  JingleResult result{&jingle, {}, 0.0, {}, {}};
  for (const auto& n : keys) result.worstCents = std::max(result.worstCents, std::fabs(n.pitch.cents));
  result.clip = shapeClip(synth.render(0, jingle.events, jingle.length + 0.1), jingle.length);
  return result;
}

sg::ClipLevel measureLevel(const std::vector<float>& clip) {
  return {sg::loudnessLufs(clip, sg::kSampleRate), sg::truePeak(clip, sg::kSampleRate)};
}

// Levels every clip on its own to the one loudness target of the three
// instruments and the effect sounds: a constant gain per clip, so each note
// keeps its decay, and where that would put the clip's true peak over the
// ceiling the attack alone is limited (look-ahead, a few milliseconds).
void levelAll(std::vector<InstrumentResult>& results, std::vector<JingleResult>& effects) {
  auto level = [](std::vector<float>& clip, sg::ClipLevel& rendered, sg::Levelling& levelling) {
    rendered = measureLevel(clip);
    levelling = sg::levelClip(clip, sg::kSampleRate, rendered.lufs);
  };
  std::vector<std::future<void>> jobs;
  for (auto& r : results)
    jobs.push_back(std::async(std::launch::async, [&r, level] {
      for (auto& n : r.notes) level(n.clip, n.rendered, n.level);
    }));
  for (auto& e : effects) level(e.clip, e.rendered, e.level);
  for (auto& job : jobs) job.get();
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The largest loudness difference between neighbouring notes (semitone
// steps across the octave folders) and where it is.
struct NeighbourStep {
  double lu = 0.0;
  std::size_t at = 0;  // the upper note of the pair
};
NeighbourStep largestStep(const std::vector<double>& lufs) {
  NeighbourStep step;
  for (std::size_t k = 1; k < lufs.size(); ++k)
    if (std::fabs(lufs[k] - lufs[k - 1]) > std::fabs(step.lu)) step = {lufs[k] - lufs[k - 1], k};
  return step;
}

std::string noteName(std::size_t k) {
  return std::string(sg::kNoteFileNames.at(k % 12)) + std::to_string(sg::kOctaves.at(k / 12));
}

void printReport(const Options& options, const std::vector<InstrumentResult>& results,
                 const std::vector<JingleResult>& effects) {
  std::printf("samplegen: %s -> %s\n", options.soundfont.c_str(), sg::audioDir(options.resources).c_str());
  // Every clip: the loudness of its first second as rendered, the gain that
  // brings it to the common target, the gain reduction of its attack where
  // that alone would pass the ceiling, and its loudness and true peak after.
  std::printf(
      "samplegen: loudness target %.2f LUFS (first %.0f s, BS.1770), every clip's true peak under %.1f dBTP "
      "(attacks limited with look-ahead)\n",
      sg::kTargetLufs, sg::kLoudnessSeconds, sg::kPeakCeilingDb);
  std::printf("%-7s %-4s %4s %13s %8s %8s %6s %9s\n", "instr", "note", "key", "rendered LUFS", "gain dB", "limit dB",
              "LUFS", "peak dBTP");
  auto row = [](const std::string& instrument, const std::string& note, const std::string& key,
                const sg::ClipLevel& rendered, const sg::Levelling& level) {
    std::printf("%-7s %-4s %4s %13.2f %+8.2f %8.2f %6.2f %9.2f\n", instrument.c_str(), note.c_str(), key.c_str(),
                rendered.lufs, sg::toDb(level.gain), level.reductionDb, level.lufs, sg::toDb(level.truePeak));
  };
  for (const auto& r : results)
    for (std::size_t k = 0; k < r.notes.size(); ++k)
      row(std::string(r.instrument->folder), noteName(k), std::to_string(r.notes[k].key), r.notes[k].rendered,
          r.notes[k].level);
  for (const auto& e : effects) row(e.jingle->name, "", "", e.rendered, e.level);

  // onset: first sample above -26 dB of the clip's peak; rise: above -20 dB.
  // spread and step: of the rendered loudness, before levelling; after it
  // every clip sits on the target. limited: how many clips had their attack
  // limited, and by how much at most.
  std::printf("%-7s %4s %8s %9s %9s %9s %14s %13s %14s %9s %9s %8s\n", "instr", "prog", "renders", "maxcorr c",
              "worst c", "spread LU", "largest step", "gain dB", "limited", "peak dBTP", "onset ms", "rise ms");
  for (const auto& r : results) {
    const std::string folder(r.instrument->folder);
    int renders = 0;
    double maxCorrection = 0.0;
    double worst = 0.0;
    double onset = 0.0;
    double rise = 0.0;
    std::vector<double> lufs, gains;
    int limited = 0;
    double reduction = 0.0;
    double peak = 0.0;
    for (const auto& n : r.notes) {
      renders += n.renders;
      if (std::fabs(n.correctionCents) > std::fabs(maxCorrection)) maxCorrection = n.correctionCents;
      if (std::fabs(n.pitch.cents) > std::fabs(worst)) worst = n.pitch.cents;
      onset = std::max(onset, onsetMs(n.clip, kOnsetThreshold));
      rise = std::max(rise, onsetMs(n.clip, 0.1));
      lufs.push_back(n.rendered.lufs);
      gains.push_back(sg::toDb(n.level.gain));
      if (n.level.reductionDb > 0.0) ++limited;
      reduction = std::max(reduction, n.level.reductionDb);
      peak = std::max(peak, n.level.truePeak);
      if (options.verbose)
        std::printf(
            "  %-6s key %3d  %8.3f Hz  correction %+6.2f c  residual %+6.3f c  renders %d  "
            "rise %5.2f ms  first partial %+6.1f dB, %5.1f dB clear  half-octave %+6.1f dB\n",
            folder.c_str(), n.key, n.expectedHz, n.correctionCents, n.pitch.cents, n.renders, onsetMs(n.clip, 0.1),
            n.pitch.fundamentalDb, n.pitch.prominenceDb, n.pitch.subharmonicDb);
      if (!sg::inExpectedOctave(n.pitch))
        std::printf("samplegen: warning: %s key %d does not sound in its octave\n", folder.c_str(), n.key);
      if (std::fabs(n.pitch.cents) > 2.0)
        std::printf("samplegen: warning: %s key %d is %+.2f cents off\n", folder.c_str(), n.key, n.pitch.cents);
    }
    const auto [lo, hi] = std::minmax_element(lufs.begin(), lufs.end());
    const auto [gainLo, gainHi] = std::minmax_element(gains.begin(), gains.end());
    const NeighbourStep step = largestStep(lufs);
    const std::string where = noteName(step.at - 1) + "-" + noteName(step.at);
    char stepText[32];
    std::snprintf(stepText, sizeof stepText, "%+.2f %s", step.lu, where.c_str());
    char gainText[32];
    std::snprintf(gainText, sizeof gainText, "%+.1f..%+.1f", *gainLo, *gainHi);
    char limitText[32];
    std::snprintf(limitText, sizeof limitText, "%d, <= %.2f dB", limited, reduction);
    std::printf("%-7s %4d %8d %+9.2f %+9.3f %9.2f %14s %13s %14s %9.2f %9.2f %8.2f\n", folder.c_str(),
                r.instrument->gmProgram, renders, maxCorrection, worst, *hi - *lo, stepText, gainText, limitText,
                sg::toDb(peak), onset, rise);
  }
  for (const auto& e : effects)
    std::printf("%-8s program %d, length %.2f s, worst key %.2f cents\n", e.jingle->name, e.jingle->program,
                static_cast<double>(e.clip.size()) / sg::kSampleRate, e.worstCents);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  // The loader's warnings about the SoundFont's quirks are noise in a build log.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  const auto started = std::chrono::steady_clock::now();
  try {
    // One synthesizer per clip family, so they render in parallel. Each
    // loads only its own program's samples; creation stays on this thread
    // because FluidSynth's one-time set-up is not meant to race.
    const auto figures = jingles();
    std::vector<std::unique_ptr<Synth>> synths;
    for (const auto& instrument : sg::kInstruments) {
      synths.push_back(std::make_unique<Synth>(options.soundfont));
      synths.back()->setProgram(0, instrument.gmProgram);
    }
    for (const auto& jingle : figures) {
      synths.push_back(std::make_unique<Synth>(options.soundfont));
      synths.back()->setProgram(0, jingle.program);
    }
    const auto loaded = std::chrono::steady_clock::now();

    std::vector<std::future<std::vector<TunedNote>>> notes;
    for (std::size_t i = 0; i < sg::kInstruments.size(); ++i)
      notes.push_back(
          std::async(std::launch::async, renderInstrument, std::ref(*synths[i]), std::cref(sg::kInstruments[i])));
    std::vector<std::future<JingleResult>> jingleFutures;
    for (std::size_t j = 0; j < figures.size(); ++j)
      jingleFutures.push_back(std::async(std::launch::async, renderJingle,
                                         std::ref(*synths[sg::kInstruments.size() + j]), std::cref(figures[j])));
    std::vector<InstrumentResult> results(sg::kInstruments.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
      results[i].instrument = &sg::kInstruments[i];
      results[i].notes = notes[i].get();
    }
    std::vector<JingleResult> effects;
    for (auto& f : jingleFutures) effects.push_back(f.get());
    const auto rendered = std::chrono::steady_clock::now();

    levelAll(results, effects);
    for (const auto& r : results)
      for (std::size_t k = 0; k < r.notes.size(); ++k)
        sg::writeWav16(
            sg::notePath(options.resources, *r.instrument, sg::kOctaves.at(k / 12), static_cast<int>(k % 12)),
            r.notes[k].clip, sg::kSampleRate);
    for (const auto& e : effects)
      sg::writeWav16(sg::effectPath(options.resources, e.jingle->positive), e.clip, sg::kSampleRate);
    const auto written = std::chrono::steady_clock::now();

    printReport(options, results, effects);
    std::printf(
        "samplegen: soundfont load %.2f s, render+tune %.2f s, level+write %.2f s, "
        "total %.2f s\n",
        seconds(started, loaded), seconds(loaded, rendered), seconds(rendered, written), seconds(started, written));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "samplegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
