// Threads and the processors they may run on, for split runs.
#include <pthread.h>
#include <sched.h>

#include <cstdlib>

#include "platform/threads.h"

struct workerthread {
  pthread_t id;
  void (*body)(void*);
  void* arg;
};

namespace {

// The engines keep their data on the heap; a small stack keeps a thread's
// address space small under a limit such as ulimit -v.
const size_t stackbytes = 1 << 20;

void* start(void* p) {
  workerthread* t = static_cast<workerthread*>(p);
  t->body(t->arg);
  return nullptr;
}

}  // namespace

unsigned usablecores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? unsigned(n) : 1;
}

workerthread* startthread(void (*body)(void*), void* arg) {
  // Taken with malloc: a thread that cannot be had is a null answer, never
  // the run's out-of-memory failure.
  workerthread* t = static_cast<workerthread*>(malloc(sizeof(workerthread)));
  if (!t) return nullptr;
  t->body = body;
  t->arg = arg;
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  if (ok) {
    pthread_attr_setstacksize(&attr, stackbytes);
    ok = pthread_create(&t->id, &attr, start, t) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!ok) {
    free(t);
    return nullptr;
  }
  return t;
}

void jointhread(workerthread* t) {
  pthread_join(t->id, nullptr);
  free(t);
}
