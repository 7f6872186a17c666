// The only header that names operating-system services. Everything above it
// sees byte streams with the rules of the programs' home platform: standard
// streams in text mode (until stdbinary), files opened by name in binary
// mode, "con" for the console, and a process exit that writes out every
// buffered output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/threads.h"

struct stream;

// Notes which of descriptors 0, 1 and 2 are closed (they stay closed, and
// no file the program opens takes their numbers), arranges for exit()
// to write out every buffered output, and keeps freed memory for reuse
// instead of handing it back at once. Call first thing in main.
void platforminit();

// The standard streams, in text mode until stdbinary: reading standard
// input drops every CR and ends at the first 0x1A; writing LF to standard
// output or error writes CR LF.
// A standard stream that was closed when the program started fails every
// read or write. Standard error starts unbuffered.
stream* stdinput();
stream* stdoutput();
stream* stderror();

// Makes the three standard streams pass every byte unchanged: no CR
// dropped, no end at 0x1A, LF written as LF.
void stdbinary();

// True when the text-mode stream's data ended at a 0x1A byte and at least
// one byte followed it: one already read, or one that a regular file still
// holds or that is waiting on a pipe or terminal. Never waits for a byte.
bool spastmark(stream* s);

// Opens a file by name with mode "rb", "wb", "ab" or "rt" ("rt": read with
// the text-mode rules of standard input), or "wbx": as "wb", but only when
// nothing is at the name yet. The name "con", in any case, names the
// terminal. The names /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N take that descriptor as the program found it at start,
// at its own position, never emptied nor moved to its end; a descriptor
// that was closed at start, or one of the program's own, does not open.
// Returns null when the file cannot be opened.
stream* sopen(const char* name, const char* mode);

// True when the name is taken by a file of any kind: a FIFO, a device, a
// socket or a symbolic link that leads nowhere included. Nothing is opened,
// so the answer neither depends on permissions nor waits. A descriptor name
// of sopen is present when sopen would take its descriptor; "con" is
// present when the terminal opens.
bool spresent(const char* name);

// Writes out what is buffered and closes the stream; false when a write or
// the close failed. Standard streams are flushed and stay usable.
bool sclose(stream* s);

// Reads up to n bytes; returns the count, 0 at the end of the data or on a
// read error (tell them apart with serror).
size_t sread(stream* s, unsigned char* dst, size_t n);

// Reads one byte; -1 at the end of the data or on a read error.
int sgetc(stream* s);

// Writes n bytes; false when the stream has failed.
bool swrite(stream* s, const unsigned char* src, size_t n);

// Formatted write, as printf; false when the stream has failed.
bool sprint(stream* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes out what is buffered; false when a write fails.
bool sflush(stream* s);

// True once a read or write of the stream has failed.
bool serror(stream* s);

// Sets the buffer size; 0 makes the stream unbuffered. Returns false when
// the buffer cannot be allocated. The bytes written never depend on it.
bool ssetbuf(stream* s, size_t size);

// Length of the open file in bytes for a regular file (from where the
// stream started: the start of a file opened by name, the position an
// inherited descriptor had when sopen took it), 0 for the console (a
// terminal), and -1 for anything else (a pipe, a FIFO, a socket, another
// device, a directory), whose length cannot be determined.
int64_t slength(stream* s);

// True when the stream is a terminal.
bool sterminal(stream* s);

// True when the stream and the file at path (which need not exist) are
// the same regular file; a descriptor name of sopen stands for the file of
// that descriptor.
bool samefile(stream* s, const char* path);

// True when both streams are the same regular file.
bool samefile(stream* a, stream* b);

// True when name leads to a folder, through symbolic links.
bool isfolder(const char* name);

// The length of the regular file that name leads to; -1 for anything else.
int64_t filesize(const char* name);

// Opens the file name for reading as sopen with "rb" does, but as a name
// like any other: "con" and the descriptor names are files here.
stream* sopenfile(const char* name);

// Split runs: parts of one input read apart, on threads of their own.

// The length of a stream whose parts sreadat can read: a regular file opened
// by a name that is no descriptor name (or the tests' bytes in memory),
// with nothing read from it yet. -1 for any other stream.
int64_t spartsize(stream* s);

// A positioned read of up to n bytes at pos of a file whose parts read
// apart (spartsize): the count, 0 past the end, -1 on a failure; on any
// thread.
int64_t sreadat(stream* file, uint64_t pos, unsigned char* p, size_t n);

// Path of the running program's own executable file: the system's answer,
// or where /proc is missing, pathsearch over the PATH variable.
std::string selfpath(const char* argv0);

// Opens the program's own file at path for reading, as sopen with "rb"
// but only when it is a regular file, and never waits: a FIFO, a
// directory or a device gives null, as a file that does not open.
stream* sopenself(const char* path);

// The file that the shell ran for argv0: argv0 itself when it holds a "/";
// otherwise the first executable regular file of that name in the folders
// of pathvar, a PATH value whose empty entries name the current folder.
// argv0 itself when pathvar is null or holds no such file.
std::string pathsearch(const char* argv0, const char* pathvar);

// Console keys for the pager.

// What readkey returns instead of a key when the process was stopped and
// has been continued since the last key: the screen may no longer show
// what was written before the stop.
const int KEYRESUMED = 256;

// A source of key codes read one at a time. The pager reads the terminal
// through it; tests put a script of keys behind it.
struct keysource {
  virtual ~keysource() = default;
  // The next key code, 0 to 255; KEYRESUMED after a stop; -1 when no key
  // can be read any more.
  virtual int readkey() = 0;
};

// True when a text should be paged: standard output is a terminal and the
// terminal /dev/tty opens. Otherwise the text is written whole, unprompted.
bool pagingwanted();

// Opens /dev/tty as a key source; null when it does not open or is not a
// terminal. The first key read switches the terminal to one key at a time
// without echo, signals kept, so Ctrl-C still interrupts. closekeys puts
// the old settings back, and so does every signal whose default action
// ends the process (SIGINT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1 and the
// rest; the real-time signals aside) before the signal takes its course;
// a signal that the caller ignores stays ignored. SIGTSTP puts them back
// before the process stops; when it continues the terminal is switched to
// one key at a time again and the key read returns KEYRESUMED. One key
// source at a time.
keysource* openkeys();
void closekeys(keysource* keys);

// Moves a reading stream to byte offset from the start of its file and
// clears its end state; what was buffered is dropped. Returns false when
// the file cannot be positioned there (a pipe, a terminal, an offset too
// large), leaving the stream at the end of its data.
bool sseek(stream* s, uint64_t offset);
