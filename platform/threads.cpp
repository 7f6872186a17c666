// Threads and the processors they may run on, for split runs.
#include "platform/threads.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

struct workerthread {
  pthread_t id;
  void (*body)(void*);
  void* arg;
  // The stack, mapped here and unmapped once the thread is joined: the
  // system's own stacks outlive their threads in a cache, which would take
  // the room of a run that goes on as one pass under a memory limit.
  unsigned char* stack;
  size_t mapped;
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

bool memorybounded() {
  rlimit r;
  for (int which : {RLIMIT_AS, RLIMIT_DATA})
    if (getrlimit(which, &r) == 0 && r.rlim_cur != RLIM_INFINITY) return true;
  // Mode 2 refuses what passes the commit limit.
  int fd = open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char mode = 0;
  const bool strict = read(fd, &mode, 1) == 1 && mode == '2';
  close(fd);
  return strict;
}

void growheapsbroadly() { mallopt(M_TOP_PAD, 1 << 20); }

workerthread* startthread(void (*body)(void*), void* arg) {
  // Taken with malloc: a thread that cannot be had is a null answer, never
  // the run's out-of-memory failure.
  workerthread* t = static_cast<workerthread*>(malloc(sizeof(workerthread)));
  if (!t) return nullptr;
  t->body = body;
  t->arg = arg;
  // A page below the stack that faults, as the system's own stacks have.
  const size_t guard = size_t(sysconf(_SC_PAGESIZE));
  t->mapped = guard + stackbytes;
  void* m = mmap(nullptr, t->mapped, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (m == MAP_FAILED) {
    free(t);
    return nullptr;
  }
  t->stack = static_cast<unsigned char*>(m);
  pthread_attr_t attr;
  bool ok = mprotect(t->stack, guard, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0;
  if (ok) {
    ok = pthread_attr_setstack(&attr, t->stack + guard, stackbytes) == 0 &&
         pthread_create(&t->id, &attr, start, t) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!ok) {
    munmap(t->stack, t->mapped);
    free(t);
    return nullptr;
  }
  return t;
}

void jointhread(workerthread* t) {
  pthread_join(t->id, nullptr);
  munmap(t->stack, t->mapped);
  free(t);
}
