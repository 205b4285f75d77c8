// The differential check of the board of watches: random reads (memory writes anywhere, tally
// blocks, name and prefix tables, the extended-naming flag and bank 1; crosspoint records for
// watched and unwatched destinations and levels; extended writes; several messages per read;
// new connections with a download in between) go to the board, which skips what it can, and
// to a naive reference that recomputes every watch from the image after every
// message. After every read every slot must hold what the reference holds, and every output
// must have been told of exactly the slots whose state changed.
//
// The decisions are drawn from a byte source, so the same check runs from a seeded generator
// in the suite and from the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace board_check {

// The next decision byte; the check ends when it returns a negative value.
using NextByte = std::function<int()>;

// Runs reads until the source ends or maxReads were made; an empty result, or a description of
// the first disagreement.
std::string Run(const NextByte& next, int maxReads);

} // namespace board_check
