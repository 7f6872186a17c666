/*
 * Tries every pattern at every position, with no tables or state kept between calls; naiveall
 * repeats naivefind, which repeats naivematchat.
 */
#include "reference/naivesearch.h"

uint32_t naivematchat(const std::vector<std::string>& pats, const std::string& text, size_t q) {
  for (size_t i = 0; i < pats.size(); i++)
    if (!pats[i].empty() && text.compare(q, pats[i].size(), pats[i]) == 0) return uint32_t(i);
  return UINT32_MAX;
}

naivehit naivefind(const std::vector<std::string>& pats, const std::string& text, size_t from) {
  for (size_t q = from; q < text.size(); q++)
    if (uint32_t i = naivematchat(pats, text, q); i != UINT32_MAX) return {q, i};
  return {};
}

std::string naiveall(const std::vector<std::string>& pats, const std::string& text) {
  std::string r;
  for (size_t from = 0;;) {
    naivehit h = naivefind(pats, text, from);
    if (h.pos == never) return r;
    r += std::to_string(h.pos) + ":" + std::to_string(h.idx) + " ";
    // Moves on by at least one byte, since empty patterns never match: "a", "ab" over "abab" give
    // "0:0 2:0 ".
    from = size_t(h.pos) + pats[h.idx].size();
  }
}
