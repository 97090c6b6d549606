#pragma once

#include <string>

namespace earwise {

// Turns a catalog explanation text into what the lesson screens show: every
// four-character marker such as [Db] becomes the note's display name in the
// current spelling; a marker whose two letters name no note shows nothing.
// Positions count UTF-16 code units, as the catalog texts are written for.
std::string ExtractExplainNoteString(const std::string& explainText);

}  // namespace earwise
