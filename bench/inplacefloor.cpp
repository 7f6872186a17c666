// The file operations of an in-place rewrite of a tree and nothing else:
// what a rewrite costs on this file system before any search or copy of
// ours. For every file named on standard input (one a line): open, read
// (at most 64 KiB), a new file in the same folder, write it with one byte
// changed, fchown and fchmod, make it durable, rename it over the old one,
// close the old. The ways:
//
//   named     a named temporary file per file, renamed at once (as sed -i
//             does); with SYNC 1 an fdatasync before the rename
//   unnamed   unnamed files (O_TMPFILE), BATCH a thread, a syncfs shared by
//             the threads (one under way, each batch waiting for one begun
//             after it was written; with SYNC 2 a syncfs of each batch's
//             own, with SYNC 0 none), then linked and renamed; the old
//             files closed by RELEASERS threads of their own (0: by the
//             worker)
//   unlink    only removes every file: the release of the old files alone
//
// With SPREAD 1 the names are dealt out folder by folder (the first file of
// each folder of 100, then the second...), so that threads work in
// different folders at once. Prints the wall time.
//
// usage: inplacefloor WAY THREADS [SYNC [BATCH [RELEASERS [SPREAD]]]] < names
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> names;
std::atomic<size_t> nextname{0};
int syncway = 1;  // 0: none, 1: shared (an fdatasync when named), 2: a batch's own
size_t batchsize = 64;

std::mutex releaselock;
std::condition_variable releasemore;
std::deque<int> releasing;
bool ending = false;
int releasers = 0;

void releaseloop() {
  std::unique_lock<std::mutex> hold(releaselock);
  for (;;) {
    releasemore.wait(hold, [] { return ending || !releasing.empty(); });
    if (releasing.empty()) return;
    int fd = releasing.front();
    releasing.pop_front();
    hold.unlock();
    close(fd);
    hold.lock();
  }
}

void release(int fd) {
  if (releasers == 0) {
    close(fd);
    return;
  }
  std::lock_guard<std::mutex> hold(releaselock);
  releasing.push_back(fd);
  releasemore.notify_one();
}

// The shared syncs: begun counts the syncs begun, ended the latest ended.
std::mutex synclock;
std::condition_variable syncdone;
uint64_t begun = 0, ended = 0;
bool running = false;

uint64_t syncmark() {
  std::lock_guard<std::mutex> hold(synclock);
  return begun;
}

void syncsince(int fd, uint64_t mark) {
  std::unique_lock<std::mutex> hold(synclock);
  while (ended <= mark) {
    if (running) {
      syncdone.wait(hold);
      continue;
    }
    uint64_t k = ++begun;
    running = true;
    hold.unlock();
    syncfs(fd);
    hold.lock();
    ended = k;
    running = false;
    syncdone.notify_all();
  }
}

struct pending {
  int dir, oldfd, newfd;
  std::string leaf;
  uint64_t mark;
};

void fail(const char* what) {
  perror(what);
  exit(1);
}

void rewrite(bool unnamed) {
  std::vector<pending> held;
  std::vector<char> buf(64 * 1024);
  auto commit = [&] {
    if (held.empty()) return;
    if (syncway == 1) syncsince(held.back().newfd, held.back().mark);
    if (syncway == 2) syncfs(held.back().newfd);
    for (pending& p : held) {
      std::string temp = "." + p.leaf + ".floor";
      std::string proc = "/proc/self/fd/" + std::to_string(p.newfd);
      if (linkat(AT_FDCWD, proc.c_str(), p.dir, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
        fail("linkat");
      if (renameat(p.dir, temp.c_str(), p.dir, p.leaf.c_str()) != 0) fail("renameat");
      close(p.newfd);
      release(p.oldfd);
      close(p.dir);
    }
    held.clear();
  };
  for (size_t i; (i = nextname++) < names.size();) {
    const std::string& name = names[i];
    size_t slash = name.rfind('/');
    int dir = open(slash == std::string::npos ? "." : name.substr(0, slash).c_str(),
                   O_RDONLY | O_DIRECTORY);
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    int fd = openat(dir, leaf.c_str(), O_RDONLY);
    struct stat st;
    if (dir < 0 || fd < 0 || fstat(fd, &st) != 0) fail(name.c_str());
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n > 0) buf[size_t(n) / 2] ^= 1;
    std::string temp = "." + leaf + ".floor";
    int nf = unnamed ? openat(dir, ".", O_TMPFILE | O_WRONLY, 0600)
                     : openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (nf < 0) fail("new file");
    if (n > 0 && write(nf, buf.data(), size_t(n)) != n) fail("write");
    if (fchown(nf, st.st_uid, st.st_gid) != 0 || fchmod(nf, st.st_mode & 07777) != 0)
      fail("fchown");
    if (!unnamed) {
      if (syncway != 0 && fdatasync(nf) != 0) fail("fdatasync");
      if (renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) fail("renameat");
      close(nf);
      release(fd);
      close(dir);
      continue;
    }
    held.push_back({dir, fd, nf, leaf, syncmark()});
    if (held.size() >= batchsize) commit();
  }
  commit();
}

void unlinkall() {
  for (size_t i; (i = nextname++) < names.size();) unlink(names[i].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(
        stderr,
        "usage: inplacefloor named|unnamed|unlink THREADS [SYNC [BATCH [RELEASERS [SPREAD]]]]\n");
    return 2;
  }
  std::string way = argv[1];
  int threads = atoi(argv[2]);
  if (argc > 3) syncway = atoi(argv[3]);
  if (argc > 4) batchsize = size_t(atoi(argv[4]));
  if (argc > 5) releasers = atoi(argv[5]);
  bool spread = argc > 6 && atoi(argv[6]) != 0;
  for (std::string line; std::getline(std::cin, line);) names.push_back(line);
  if (spread) {
    std::vector<std::string> dealt;
    for (size_t k = 0; k < 100; k++)
      for (size_t i = k; i < names.size(); i += 100) dealt.push_back(names[i]);
    names = dealt;
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool, releasepool;
  for (int i = 0; i < releasers; i++) releasepool.emplace_back(releaseloop);
  for (int i = 0; i < threads; i++)
    pool.emplace_back([&] {
      if (way == "unlink")
        unlinkall();
      else
        rewrite(way == "unnamed");
    });
  for (std::thread& t : pool) t.join();
  {
    std::lock_guard<std::mutex> hold(releaselock);
    ending = true;
  }
  releasemore.notify_all();
  for (std::thread& t : releasepool) t.join();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%s threads %d sync %d batch %zu releasers %d spread %d: %.3f s\n", way.c_str(), threads,
         syncway, batchsize, releasers, spread ? 1 : 0, s);
}
