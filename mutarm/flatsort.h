// A sort without recursion, for the set-up of the search: the stack it
// takes does not grow with the list, and the programs run under stacks of
// 16 KiB.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

// Sorts [first, last) by less, as std::sort does (the order of equal
// elements is left open), with a list in place of recursion: a quicksort
// on the median of three that goes on with the smaller side of each split
// and keeps the larger on the list, which stays at most a logarithm of the
// count long; a side split too often goes to a heap sort (iterative too),
// and the short sides left unsorted are put in order by one pass of
// insertion at the end.
template <class T, class cmp>
void flatsort(T* first, T* last, cmp less) {
  struct span {
    T *lo, *hi;
    size_t budget;  // splits left before the heap sort
  };
  const size_t shortest = 16;
  if (size_t(last - first) <= 1) return;
  std::vector<span> todo{{first, last, 2 * std::bit_width(size_t(last - first))}};
  while (!todo.empty()) {
    span s = todo.back();
    todo.pop_back();
    while (size_t(s.hi - s.lo) > shortest) {
      if (s.budget-- == 0) {
        std::make_heap(s.lo, s.hi, less);
        std::sort_heap(s.lo, s.hi, less);
        break;
      }
      // The median of three goes first, and bounds both scans below.
      T* mid = s.lo + (s.hi - s.lo) / 2;
      T *a = s.lo + 1, *b = mid, *c = s.hi - 1;
      if (less(*b, *a)) std::swap(a, b);
      if (less(*c, *b)) b = less(*c, *a) ? a : c;
      std::iter_swap(s.lo, b);
      T* i = s.lo + 1;
      T* j = s.hi;
      for (;;) {
        while (less(*i, *s.lo)) i++;
        j--;
        while (less(*s.lo, *j)) j--;
        if (!(i < j)) break;
        std::iter_swap(i, j);
        i++;
      }
      // [lo, i) holds nothing above the pivot, [i, hi) nothing below it.
      if (i - s.lo < s.hi - i) {
        todo.push_back({i, s.hi, s.budget});
        s.hi = i;
      } else {
        todo.push_back({s.lo, i, s.budget});
        s.lo = i;
      }
    }
  }
  for (T* k = first + 1; k < last; k++) {
    T v = std::move(*k);
    T* at = k;
    for (; at > first && less(v, at[-1]); at--) *at = std::move(at[-1]);
    *at = std::move(v);
  }
}
