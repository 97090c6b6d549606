#pragma once

#include <cmath>
#include <string>

namespace earwise {

// Times add up in float steps of 0.02 s, so fifty steps land a hair beside
// 1.0 (and twenty-five beside 0.5); comparisons allow for that, so a second
// is fifty steps, not 49 or 51.
inline constexpr float kTimeSlack = 1e-4f;

// The whole seconds a countdown label shows while `secondsLeft` run down:
// "2", then "1".
inline std::string CountdownDigit(float secondsLeft) {
  return std::to_string(static_cast<int>(std::ceil(secondsLeft - kTimeSlack)));
}

}  // namespace earwise
