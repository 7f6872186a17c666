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
  // next[row + class] is the row of the next state (its index times
  // classes, so a step needs no multiplication), row 0 the start.
  std::vector<uint32_t> next;
  // For a small automaton, two steps at once: next2[pairrow + c1 * classes
  // + c2], pairrow the state's index times classes squared, is the pair row
  // two bytes on, flagged when a pattern ends at either of them.
  std::vector<uint32_t> next2;
  std::vector<uint32_t> depth;    // by state index: length of the pattern prefix it stands for
  std::vector<uint32_t> outlen;   // by state index: longest pattern ending there, 0 for none
};

// Builds the automaton for the non-empty patterns, with the two-step table
// when it takes at most pairbudget bytes. False, leaving it unusable, when
// its table would take more than budget bytes.
bool buildscan(acscan& a, const std::vector<std::string>& pats, size_t budget, size_t pairbudget);

// Steps from the state whose row is row over p[0, n) and stops after the
// first byte at which a pattern ends; returns the bytes stepped over (n
// when none ends) and leaves the row reached in row, its flag cleared.
size_t scanto(const acscan& a, const unsigned char* p, size_t n, uint32_t& row);
