// Threads and the processors they may run on, for split runs.
#pragma once

// How many processors the process may run on (at least 1).
unsigned usablecores();

// Whether an allocation may fail for want of memory: a limit on the
// process's address space or data (ulimit -v, -d), or a system that
// commits memory strictly. Elsewhere it never fails, memory being promised
// as it is touched.
bool memorybounded();

// Makes the heaps of the threads the process starts grow in steps of at
// least a mebibyte. Each step changes the mapping of the address space,
// which takes its lock for writing and holds up the page faults of every
// other thread meanwhile; at the default step of 128 KiB the workers of a
// split run grew their heaps about 8 times each as their first chunks
// began, each time stalling the rest. Freed memory up to the step is kept
// at the top of a heap. Called where memory cannot run short, before the
// threads start; it holds for the rest of the process.
void growheapsbroadly();

// A thread of the process, started by startthread and waited for by
// jointhread, which releases it.
struct workerthread;
// Runs body(arg) on a new thread; null when no thread can be had.
workerthread* startthread(void (*body)(void*), void* arg);
void jointhread(workerthread* t);
