// Inside a pattern list: its tables and the searches built from them.
#pragma once

#include <memory>
#include <mutex>

#include "mutar/patterns.h"
#include "mutar/replace.h"
#include "mutarm/multirun.h"
#include "mutarm/multisearch.h"
#include "mutarm/pattables.h"

struct listcore {
  pattables t;
  // A list of one pair runs mutar's engine; every other the list engine.
  bool onepair = false;
  onepattern one;
  searchparams prm;
  listsearch plain;  // without the look-ahead trie
  // With it, for runs with a threshold: built by the first such run.
  mutable std::once_flag deeponce;
  mutable std::unique_ptr<listsearch> deep;
  listnotes notes;
};
