// External sort-merge of files of fixed-length records of 4-byte words.
//
// smergn sorts the records of one sequential unformatted channel onto
// another by up to ten sort items.  It never holds more than one run in
// memory: runs are sorted through an index vector (quiks with the comparison
// komsmn), written in blocks of at most 256 words to a direct-access scratch
// file, and merged with one block per run in memory.  Among records that
// compare equal the one of the lower run comes first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>

namespace vq::vqmaps {

// The sort items (smern).  Items are compared from the last (nkey), the most
// significant, down to the first.  Data types: 1 signed 32-bit integer,
// 2 32-bit real, 3 64-bit real in the word at kpos and the next one, 4 four
// characters compared byte by byte.  A negative kord sorts the item in
// descending order.
struct SortItems {
  int nbuf = 0;
  int nkey = 0;
  std::array<int, 10> kpos{}, kord{}, ktyp{};
};

inline constexpr int smergn_block_words = 256;
inline constexpr int smergn_max_runs = 2000;

// Sorts the records of lin (nw words each) onto lout by the nk items
// kpos/kord/ktyp; lscr becomes the run file; buf is the work buffer of nbuf
// words.  On return lin and lout are rewound and lscr is closed.  Bad
// arguments or a buffer too small for the number of runs stop the program
// (vqexit) with the "SMERGN:" messages.
void smergn(int lin, int lout, int lscr, int nw, int nk, std::span<const int> kpos, std::span<const int> kord,
            std::span<const int> ktyp, int nbuf, std::span<std::int32_t> buf);

// -1, 0 or +1 as the record whose first word is buf[ia] sorts before, equal
// to or after the one at buf[ib].
int komsmn(const SortItems& s, const std::int32_t* buf, int ia, int ib);

// Sorts idx[0..n-1] so that cmp(idx[i], idx[i+1]) <= 0: an iterative
// quicksort that takes the middle entry as pivot, moves entries through a
// hole, keeps the entries equal to the pivot out of both parts and sorts the
// smaller part first, so that the stack stays below log2(n) + 1 entries.
template <class Cmp>
void quiks(int n, std::span<int> idx, Cmp cmp) {
  std::array<std::pair<int, int>, 64> stack{};
  int top = 0;
  int lo = 0, hi = n - 1;
  for (;;) {
    while (hi > lo) {
      if (hi - lo == 1) {
        if (cmp(idx[std::size_t(lo)], idx[std::size_t(hi)]) > 0) std::swap(idx[std::size_t(lo)], idx[std::size_t(hi)]);
        break;
      }
      auto at = [&](int i) -> int& { return idx[std::size_t(i)]; };
      const int mid = lo + (hi - lo) / 2;
      const int v = at(mid);
      at(mid) = at(hi);
      int up = lo, down = hi;  // the hole is at down, then at up, in turn
      for (;;) {
        while (up < down && cmp(v, at(up)) >= 0) ++up;
        if (up == down) break;
        at(down) = at(up);
        --down;
        while (down > up && cmp(v, at(down)) <= 0) --down;
        if (down == up) break;
        at(up) = at(down);
        ++up;
      }
      const int p = up;
      at(p) = v;
      int lend = p - 1, rbeg = p + 1;
      while (lend >= lo && cmp(v, at(lend)) == 0) --lend;
      while (rbeg <= hi && cmp(v, at(rbeg)) == 0) ++rbeg;
      // The larger part waits on the stack.
      if (lend - lo > hi - rbeg) {
        stack[std::size_t(top++)] = {lo, lend};
        lo = rbeg;
      } else {
        stack[std::size_t(top++)] = {rbeg, hi};
        hi = lend;
      }
    }
    if (top == 0) return;
    std::tie(lo, hi) = stack[std::size_t(--top)];
  }
}

}  // namespace vq::vqmaps
