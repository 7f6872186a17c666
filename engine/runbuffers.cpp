/*
 * Takes and frees page-aligned blocks, each owned by one alignedblock at a time.
 */
#include "engine/runbuffers.h"

#include <new>
#include <utility>

alignedblock::alignedblock(size_t n)
    : p(static_cast<unsigned char*>(::operator new(n + slack, std::align_val_t(align)))), size(n) {}

// The old block leaves in b, whose destructor frees it.
alignedblock& alignedblock::operator=(alignedblock&& b) noexcept {
  std::swap(p, b.p);
  std::swap(size, b.size);
  return *this;
}

alignedblock::~alignedblock() {
  if (p) ::operator delete(p, std::align_val_t(align));
}
