// Inside the platform's streams: which descriptor a file name stands for,
// and where the program's own descriptors go. Nothing outside platform/
// and its tests includes it.
#pragma once

#include <cstdint>

// The descriptor that name spells out exactly: 0, 1 and 2 for /dev/stdin,
// /dev/stdout and /dev/stderr, N for /dev/fd/N and /proc/self/fd/N (N in
// decimal without leading zeros). -1 for every other name.
int fdname(const char* name);

// True when fd is open and was open when the program started. The
// program's own descriptors are all close-on-exec, and none that came
// through exec carries that flag, so the flag tells them apart.
bool inherited(int fd);

// Opens name for the mode of sopen ("rb", "rt", "wb", "wbx", "ab") and
// returns a descriptor of the program's own, 3 or above; -1 when it cannot
// be opened. A name that fdname knows takes that inherited descriptor
// itself (a duplicate sharing its position), never reopens it, and is
// neither emptied nor moved to its end: it fails when the descriptor is
// not inherited, does not allow the mode's direction, or the mode is "wbx"
// (the name is taken). origin is set to where reading starts.
int nameopen(const char* name, const char* mode, int64_t& origin);

// Moves a descriptor of the program's own above 2: while a standard
// descriptor is closed, no file of the program may take its number, or a
// name that refers to it would find that file. Returns the new descriptor,
// or -1 (having closed fd) when none is left.
int ownfd(int fd);
