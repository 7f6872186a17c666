// The help block format, shared by the help reader, the help installer and
// the tests. All numbers are little-endian.
//
// Install record, in the program's initialised data: the 12 marker bytes,
// the block offset (uint32) and the installed flag (uint16, 1: installed).
//
// Help block, at the block offset: the 12 tag bytes, the entry count
// (int16), one 10-byte entry per section (offset uint32, length uint32, id
// int16), then the texts. An entry's offset counts from the end of the
// entries and its length includes the text's NUL. The block is appended to
// the executable file after linking; the same bytes are linked into the
// program too, as its inner copy, which is read where the file was
// rewritten since (help/hxreader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The marker as an initialiser list. A program spells it in its install
// record alone: the installer refuses a file that holds it twice, so no
// constant array of it may exist in the programs.
#define HXMARKERBYTES 'H', 'X', 's', 'i', 'n', 0x02, 0x02, 0xFF, 0xFF, 0xF1, 0xF1, 0x00

const size_t hxmarkersize = 12;
const size_t hxoffsetfield = 12;  // in the install record
const size_t hxflagfield = 16;
const size_t hxrecordsize = 18;
const size_t hxheadsize = 14;  // tag and count
const size_t hxentrysize = 10;

inline constexpr unsigned char hxtag[12] = {'H', 'X', 'i', 'n', 'd', 'e', 'x', 0x01, 0x01, 0xF7, 0xF7, 0x00};

inline uint32_t hxgetle(const volatile unsigned char* p, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

inline void hxputle(std::string& out, uint32_t v, int width) {
  for (int i = 0; i < width; i++) out += char(v >> (8 * i) & 0xFF);
}

// A block of the given sections, each text stored exactly as given (NULs
// included), back to back in table order.
inline std::string hxwriteblock(const std::vector<std::pair<int16_t, std::string>>& stored) {
  std::string block(reinterpret_cast<const char*>(hxtag), sizeof hxtag);
  hxputle(block, uint32_t(stored.size()), 2);
  uint32_t offset = 0;
  for (const auto& [id, bytes] : stored) {
    hxputle(block, offset, 4);
    hxputle(block, uint32_t(bytes.size()), 4);
    hxputle(block, uint16_t(id), 2);
    offset += uint32_t(bytes.size());
  }
  for (const auto& section : stored) block += section.second;
  return block;
}

// The block as the installer writes it: every text with its NUL, and the
// last with a second one that its length counts.
inline std::string hxinstalledblock(std::vector<std::pair<int16_t, std::string>> texts) {
  for (auto& section : texts) section.second += '\0';
  if (!texts.empty()) texts.back().second += '\0';
  return hxwriteblock(texts);
}
