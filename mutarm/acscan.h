// A dense automaton over the old patterns that tells, one table step per
// input byte, where the next match ends; which match it is, and where it
// starts, the pattern trie then decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct acscan {
  static constexpr uint32_t endsmatch = 0x80000000u;  // flag on a transition's target
  uint32_t classes = 0;           // byte classes: one per byte used by a pattern, plus the rest
  unsigned char byteclass[256];
  std::vector<uint32_t> next;     // next[state * classes + class], state 0 the start
  std::vector<uint32_t> depth;    // length of the pattern prefix a state stands for
  std::vector<uint32_t> outlen;   // longest pattern that ends in the state, 0 for none
};

// Builds the automaton for the non-empty patterns. False, leaving it
// unusable, when its table would take more than budget bytes.
bool buildscan(acscan& a, const std::vector<std::string>& pats, size_t budget);

// Steps from state over p[0, n) and stops after the first byte at which a
// pattern ends; returns the bytes stepped over (n when none ends) and leaves
// the state reached in state, its flag cleared.
inline size_t scanto(const acscan& a, const unsigned char* p, size_t n, uint32_t& state) {
  const uint32_t* next = a.next.data();
  const uint32_t classes = a.classes;
  uint32_t s = state;
  for (size_t i = 0; i < n; i++) {
    s = next[s * classes + a.byteclass[p[i]]];
    if (s & acscan::endsmatch) {
      state = s & ~acscan::endsmatch;
      return i + 1;
    }
  }
  state = s;
  return n;
}
