// A list of byte strings kept in one block, so that a million patterns
// cost a few allocations rather than a million, and a pass over all of
// them reads memory front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class patlist {
 public:
  patlist() = default;
  // Lists in tests and benchmarks are written as vectors of strings.
  patlist(const std::vector<std::string>& strings) {
    for (const std::string& s : strings) push(s);
  }

  size_t size() const { return at.size(); }
  bool empty() const { return at.empty(); }
  std::string_view operator[](size_t i) const { return {bytes.data() + at[i], len[i]}; }

  // Room for strings of total bytes in all, taken before the first.
  void reserve(size_t total) { bytes.reserve(total); }

  void push(std::string_view s) {
    at.push_back(bytes.size());
    len.push_back(uint32_t(s.size()));
    bytes.append(s);
  }
  // Puts s, no longer than string i, in its place.
  void rewrite(size_t i, std::string_view s) {
    s.copy(bytes.data() + at[i], s.size());
    len[i] = uint32_t(s.size());
  }

  friend bool operator==(const patlist& a, const patlist& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i]) return false;
    return true;
  }

 private:
  std::string bytes;
  std::vector<uint64_t> at;
  std::vector<uint32_t> len;  // a string is a line, shorter than 4 GiB
};
