// Inside the in-place rewrite: the named temporary files that exist at a
// moment, kept where the handlers of trapinterrupts (platform/inplace.h)
// find them. Nothing outside platform/ and its tests includes it.
#pragma once

// Files that can be named at once: one per thread of a run.
const int tempslots = 256;

// Gives a temporary file the name ".LEAF.mutar-XXXXXX" (LEAF cut short when
// the whole would pass 255 bytes, X random) in the folder dirfd: with
// fd >= 0, links that open unnamed file there; with fd < 0, creates a new
// empty file there exclusively, mode 0600, and sets fd to it. Returns the
// slot that holds the name, or -1 with errno set (EINTR once a signal is
// ending the process, ENFILE when every slot is taken).
int tempcreate(int dirfd, const char* leaf, int& fd);

// The temporary file's name, as it stands in its folder.
const char* tempname(int slot);

// Renames the slot's file over leaf in the same folder and frees the slot;
// a signal that comes meanwhile waits for the rename. False with errno set
// when the rename fails or a signal is ending the process; the file is
// then still the slot's.
bool temprename(int slot, const char* leaf);

// Removes the slot's file and frees the slot.
void tempremove(int slot);
