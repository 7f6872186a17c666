/*
 * Holds one constant table of named searchparams settings and hands it out whole or one entry at a
 * time. An entry writes down just the fields it changes: a field left out keeps the default
 * searchparams gives it, and {} changes nothing. The initialisers are designated, so the fields of
 * an entry must stand in the order the struct declares them. Both functions refer into this static
 * table, so their results stay valid after the call.
 */
#include "reference/enginepaths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// Half of INT64_MAX, so up to about as much again can be added before a signed sum overflows.
const int64_t unlimited = INT64_MAX / 2;  // the prefilter never hands over

// clang-format off
const enginepath paths[] = {
    {"default", {}},
    {"automata for a one-pattern list", {.singleON = false}},
    {"prefilter, plain kernel", {.kernel = simdkernel::plain}},
    {"prefilter, 16 positions a load", {.kernel = simdkernel::ssse3}},
    {"prefilter, 32 positions a load", {.kernel = simdkernel::avx2}},
    {"prefilter alone", {.packedmax = 1000, .shortON = false, .packedslack = unlimited}},
    {"prefilter alone, plain kernel",
     {.packedmax = 1000, .shortON = false, .kernel = simdkernel::plain,
      .packedslack = unlimited}},
    {"prefilter alone, 16 positions a load",
     {.packedmax = 1000, .shortON = false, .kernel = simdkernel::ssse3,
      .packedslack = unlimited}},
    {"prefilter handing over at once",
     {.packedmax = 1000, .shortON = false, .chunk = 2, .packedslack = 0}},
    {"dense backward", {.packedmax = 0, .shortON = false}},
    {"dense backward, tiny chunks", {.packedmax = 0, .shortON = false, .chunk = 3}},
    {"dense backward in runs", {.packedmax = 0, .shortON = false, .chunk = 128}},
    {"narrow dense backward", {.packedmax = 0, .shortON = false, .widebudget = 0}},
    {"narrow dense backward in runs",
     {.packedmax = 0, .shortON = false, .widebudget = 0, .chunk = 128}},
    {"compact backward", {.packedmax = 0, .shortON = false, .densebudget = 0}},
    {"compact backward, tiny chunks",
     {.packedmax = 0, .shortON = false, .densebudget = 0, .chunk = 5}},
    {"compact backward in runs, plain kernel",
     {.packedmax = 0, .shortON = false, .kernel = simdkernel::plain, .densebudget = 0,
      .chunk = 128}},
    // 32 walks of at least 16 positions: the vector kernel where the
    // processor has it.
    {"compact backward in runs", {.packedmax = 0, .shortON = false, .densebudget = 0, .chunk = 600}},
    {"short keys where the list allows, else dense backward", {.packedmax = 0}},
    {"short keys where the list allows, else compact backward",
     {.packedmax = 0, .densebudget = 0}},
    {"short keys over a dense automaton, tiny chunks", {.packedmax = 0, .chunk = 3}},
    {"short keys over a dense automaton, in runs", {.packedmax = 0, .chunk = 128}},
    {"short keys over a compact automaton, small chunks",
     {.packedmax = 0, .densebudget = 0, .chunk = 4}},
    {"short keys over a compact automaton, tiny chunks",
     {.packedmax = 0, .densebudget = 0, .chunk = 5}},
    {"short keys, plain kernel",
     {.packedmax = 0, .kernel = simdkernel::plain, .densebudget = 0, .chunk = 128}},
    {"short keys, 16 positions a load",
     {.packedmax = 0, .kernel = simdkernel::ssse3, .densebudget = 0, .chunk = 128}},
    {"short keys, 32 positions a load",
     {.packedmax = 0, .kernel = simdkernel::avx2, .densebudget = 0, .chunk = 128}},
};
// clang-format on

}  // namespace

// The span takes its length from the array, so a new entry reaches callers that loop over it with
// no count to update.
std::span<const enginepath> enginepaths() { return paths; }

const enginepath& enginepathnamed(std::string_view name) {
  // The comparison covers the whole name: "dense backward" does not stop at "dense backward, tiny
  // chunks". Were two entries to share a name, the first would win.
  for (const enginepath& p : paths)
    if (name == p.name) return p;
  // A string_view need not end in a zero byte, so the length bounds the print; the precision must
  // be an int.
  fprintf(stderr, "no engine path named \"%.*s\"\n", int(name.size()), name.data());
  abort();
}
