// A build without RtMidi: there are never any MIDI inputs.
#include "host/desktop/midi_notes.h"

namespace earwise {

std::unique_ptr<MidiNotes::Ports> RtMidiInputs(MidiSystem) { return nullptr; }

}  // namespace earwise
