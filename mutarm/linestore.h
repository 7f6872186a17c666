// Cycling-mode lines as one thread of a run translated them, kept in large
// blocks that never move: a match costs no allocation of its own.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct linestore {
  std::vector<std::unique_ptr<char[]>> blocks{};
  char* free = nullptr;
  size_t left = 0;
  std::string scratch{};

  // A copy of s that lasts as long as the store; throws std::bad_alloc
  // with the store as it was, so that the thread's next chunk can use it.
  std::string_view keep(std::string_view s) {
    if (s.size() > left) {
      const size_t size = std::max<size_t>(s.size(), 64 << 10);
      std::unique_ptr<char[]> block(new char[size]);
      blocks.push_back(std::move(block));
      free = blocks.back().get();
      left = size;
    }
    char* at = free;
    if (!s.empty()) memcpy(at, s.data(), s.size());
    free += s.size();
    left -= s.size();
    return {at, s.size()};
  }
};
