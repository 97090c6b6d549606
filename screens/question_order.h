#pragma once

#include <functional>
#include <vector>

namespace earwise {

class Random;

// How the test screens put their questions in order. The lists hold note
// numbers or chord indices alike.

// Sattolo's shuffle: every entry swaps with an earlier place and so never
// stays where it was.
void ShuffleAwayFromPlace(std::vector<int>& list, Random& random);

// `amount` questions taken from `pool` in blocks of its size, `reshufflePool`
// reordering the pool before each block: every block asks each entry once.
std::vector<int> DrawInBlocks(std::vector<int>& pool, int amount, const std::function<void()>& reshufflePool);

// Shuffles the questions so that none follows one just like it: a first pass
// moves each question to a drawn earlier place, trying a few times not to
// repeat the one placed before it; a second pass redraws from `pool` every
// question still equal to the one before (when the pool has two different
// entries to draw from).
void ShuffleQuestionOrder(std::vector<int>& questions, const std::vector<int>& pool, Random& random);

}  // namespace earwise
