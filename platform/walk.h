// Walking a folder for a run over every file under it: depth first, the
// entries of each folder in the byte order of their names, one folder's
// names read at a time, so that memory follows the largest folder on the
// way down, not the size of the tree.
#pragma once

#include <string>

struct folderwalk;

enum walkstep {
  walkfile,        // path names a regular file
  walkunreadable,  // path names a folder that could not be read; the walk goes on past it
  walkend,
};

// Starts a walk of the folder root (a symbolic link to a folder leads
// there: the root is named, not met); null when root cannot be read.
folderwalk* walkstart(const char* root);

// The next regular file under the root, its path starting with root.
// Entries whose names start with "." are skipped, and so are symbolic
// links, FIFOs, devices and sockets: a walk follows no link and reads no
// device.
walkstep walknext(folderwalk* w, std::string& path);

void walkclose(folderwalk* w);
