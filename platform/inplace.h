// Rewriting files in place. The new content goes to a file of its own in
// the same folder, which takes the old one's place by a rename only once
// it is complete and on disk, so that a reader, a crash or an interrupt
// finds either the old content or the new, never a mixture. The new file
// is unnamed while it is written (the file system frees it by itself when
// the process dies), where the file system allows it; it is named
// ".NAME.mutar-XXXXXX", mode 0600, from the moment it is linked into the
// folder until the rename, and where unnamed files are not to be had,
// from its creation on. A thread names one file at a time, so after a
// kill -9 at most one such file per thread is left.
#pragma once

#include <cstddef>
#include <cstdint>

struct stream;
struct editfile;

enum editstatus : int {
  editok,            // replaced, or left alone because its content stays the same
  editmissing,       // cannot be opened: absent, not permitted, a link that leads nowhere
  editfolder,        // a folder
  editnotregular,    // a FIFO, a device, a socket
  editlinked,        // more than one hard link: a rename would split them
  editreadonly,      // the process may not write it
  editfolderlocked,  // the process may not write its folder
  editreadfailed,    // a read failed
  editchanged,       // changed while it was read, or its name now names another file
  editwritefailed,   // the new content could not be written or made durable
  editattrsfailed,   // its extended attributes could not be given to the new content
  editbackupfailed,  // the backup could not be made
  editrenamefailed,  // the new content could not take its place
  editinterrupted,   // a signal is ending the process
};

// Opens name for a rewrite: a symbolic link leads to the file that is
// rewritten, and stays a link; with nofollowON (a name met in a walk) the
// name itself must be the file. Returns null with why set when the name
// cannot be opened, is not a regular file, has more than one hard link, or
// the process may not write it or its folder.
editfile* editopen(const char* name, bool nofollowON, editstatus& why);

// The file's content: a stream whose parts may also be read apart (spart).
stream* editinput(editfile* e);

// Where the new content goes. Nothing is written while it repeats the
// file's own bytes; at the first byte that differs the new file is made,
// with the bytes before it. A write that fails makes the stream fail.
stream* editoutput(editfile* e);

// Called once the new content is written whole: closes both streams and,
// when the content differs, gives the new file the old one's owner and
// group (as far as the process may), extended attributes (ACLs and
// security labels are such attributes) and mode. editok, editchanged (size,
// modification or change time moved while it was read), editwritefailed or
// editattrsfailed.
editstatus editfinish(editfile* e);

// True when editfinish left new content to commit.
bool editpending(const editfile* e);

// True when that content is in a named file: it is to be committed before
// the thread writes another.
bool editnamed(const editfile* e);

// Commits the n files of batch that editfinish left pending; the others
// get editok. The new content of all is made durable first: for unnamed
// files by a syncfs of their file system begun after they were written,
// which the threads share (one under way at a time, each waiting for the
// first that covers its files), for a named one by an fdatasync. Then for
// each in turn: its name must still name the file as it was read (same
// file, size, modification and change times); with suffix set the old
// content stays as NAME+suffix (a hard link made just before the rename);
// and the new file is renamed over it. The old file is let go afterwards,
// on a thread of its own (editsettle waits for that). results[i] is each
// one's status.
void editcommit(editfile* const* batch, size_t n, const char* suffix, editstatus* results);

// Waits until every old file that editcommit replaced has been let go:
// its space is freed then, which takes some file systems longer than the
// rewrite itself. Call once the run's last commit is done.
void editsettle();

// Releases the file; new content left uncommitted is removed.
void editclose(editfile* e);

// How many pending files each of threads threads may hold at once: up to
// 64, each holding three descriptors, within the process's limit of open
// files, which is first raised as far as it may be.
size_t editbatch(unsigned threads);

// Traps the signals that end a run from outside: each then removes every
// named temporary file, waiting for a rename under way to end, and ends
// the process as the signal would have. A signal the process ignores
// stays ignored. Call before the first editopen.
void trapinterrupts();
