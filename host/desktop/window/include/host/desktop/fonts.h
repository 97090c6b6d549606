#pragma once

#include <string>

namespace earwise {

// The file of a font family's regular or bold face, found with fontconfig
// ("DejaVu Sans" ships with the system). Empty when fontconfig has nothing
// that matches the family itself (its fallback to another family is refused,
// so a missing font is noticed instead of silently replaced).
std::string FindFontFile(const std::string& family, bool bold);

}  // namespace earwise
