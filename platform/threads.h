// Threads and the processors they may run on, for split runs.
#pragma once

// How many processors the process may run on (at least 1).
unsigned usablecores();

// Whether an allocation may fail for want of memory: a limit on the
// process's address space or data (ulimit -v, -d), or a system that
// commits memory strictly. Elsewhere it never fails, memory being promised
// as it is touched.
bool memorybounded();

// A thread of the process, started by startthread and waited for by
// jointhread, which releases it.
struct workerthread;
// Runs body(arg) on a new thread; null when no thread can be had.
workerthread* startthread(void (*body)(void*), void* arg);
void jointhread(workerthread* t);
