// The automaton is the pattern trie with its failure links folded into
// every row, so a step never backtracks. Rows are indexed by byte class
// rather than by byte: the bytes that no pattern uses share one class, which
// keeps the table small enough to stay in cache for lists of a few thousand
// patterns. Longer lists would need tables too large to be worth it, and
// the caller then keeps to the trie alone.
#include "mutarm/acscan.h"

#include <algorithm>
#include <cstring>

namespace {
const uint32_t nochild = UINT32_MAX;
}

bool buildscan(acscan& a, const std::vector<std::string>& pats, size_t budget, size_t pairbudget) {
  bool used[256] = {};
  size_t bytes = 0;
  for (const std::string& p : pats) {
    bytes += p.size();
    for (unsigned char c : p) used[c] = true;
  }
  a.classes = 1;
  for (int c = 0; c < 256; c++) a.byteclass[c] = used[c] ? uint8_t(a.classes++) : 0;
  const uint32_t classes = a.classes;
  // An upper bound first: one state per pattern byte, plus the start.
  if ((bytes + 1) * classes * sizeof(uint32_t) > budget) {
    a.next.clear();
    return false;
  }
  a.next.assign(classes, nochild);
  a.depth.assign(1, 0);
  std::vector<bool> term(1, false);
  for (const std::string& p : pats) {
    if (p.empty()) continue;
    uint32_t s = 0;
    for (unsigned char c : p) {
      uint32_t& slot = a.next[size_t(s) * classes + a.byteclass[c]];
      if (slot == nochild) {
        slot = uint32_t(a.depth.size());
        a.depth.push_back(a.depth[s] + 1);
        term.push_back(false);
        a.next.resize(a.next.size() + classes, nochild);
      }
      s = a.next[size_t(s) * classes + a.byteclass[c]];
    }
    term[s] = true;
  }
  // Breadth first, so a state's failure state is final before its children
  // need it; a missing child takes the failure state's transition.
  std::vector<uint32_t> fail(a.depth.size(), 0), queue;
  queue.reserve(a.depth.size());
  queue.push_back(0);
  a.outlen.assign(a.depth.size(), 0);
  for (size_t head = 0; head < queue.size(); head++) {
    uint32_t u = queue[head];
    a.outlen[u] = term[u] ? a.depth[u] : a.outlen[fail[u]];
    for (uint32_t c = 0; c < classes; c++) {
      uint32_t& slot = a.next[size_t(u) * classes + c];
      uint32_t viafail = u == 0 ? 0 : a.next[size_t(fail[u]) * classes + c];
      if (slot == nochild) {
        slot = viafail;
      } else {
        fail[slot] = viafail;
        queue.push_back(slot);
      }
    }
  }
  const size_t states = a.depth.size();
  if (states * classes * classes * sizeof(uint32_t) <= pairbudget) {
    a.next2.resize(states * classes * classes);
    for (size_t u = 0; u < states; u++)
      for (uint32_t c1 = 0; c1 < classes; c1++) {
        uint32_t mid = a.next[u * classes + c1];
        for (uint32_t c2 = 0; c2 < classes; c2++) {
          uint32_t end = a.next[size_t(mid) * classes + c2];
          bool ends = a.outlen[mid] > 0 || a.outlen[end] > 0;
          a.next2[(u * classes + c1) * classes + c2] =
              end * classes * classes | (ends ? acscan::endsmatch : 0);
        }
      }
  }
  for (uint32_t& target : a.next)
    target = target * classes | (a.outlen[target] > 0 ? acscan::endsmatch : 0);
  return true;
}

// Kept out of line: inside the engine loop the compiler runs out of
// registers for it.
size_t scanto(const acscan& a, const unsigned char* p, size_t n, uint32_t& row) {
  const uint32_t* next = a.next.data();
  const uint32_t classes = a.classes;
  size_t i = 0;
  uint32_t s = row;
  if (!a.next2.empty()) {
    // Two bytes per dependent load; at a flagged pair the single steps tell
    // at which of the two bytes the pattern ended.
    const uint32_t* next2 = a.next2.data();
    uint32_t s2 = row * classes;
    for (; i + 2 <= n; i += 2) {
      uint32_t t = next2[s2 + a.byteclass[p[i]] * classes + a.byteclass[p[i + 1]]];
      if (t & acscan::endsmatch) break;
      s2 = t;
    }
    s = s2 / classes;
  }
  for (; i < n; i++) {
    s = next[s + a.byteclass[p[i]]];
    if (s & acscan::endsmatch) {
      row = s & ~acscan::endsmatch;
      return i + 1;
    }
  }
  row = s;
  return n;
}
