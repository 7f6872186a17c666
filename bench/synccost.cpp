// What it costs to have each rewritten file's data on disk before its
// rename, measured the ways an in-place rewrite can do it: an fdatasync
// per file, or one syncfs for a batch of files (a batch of one file per
// thread, so that no more than one temporary file per thread exists at any
// moment), against no sync at all and against one syncfs for all N files
// (every temporary file alive until it: what an interrupt or a crash would
// leave behind). Each way rewrites the
// same N files of SIZE bytes in FOLDER (temporary file, write, sync,
// rename) on THREADS threads and prints the wall time of each round.
//
// usage: synccost FOLDER [N [SIZE [THREADS [ROUNDS]]]]
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class way { none, fdatasync, syncfs, syncfsall, unnamed };

void writeall(int fd, const std::string& bytes) {
  if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    perror("write");
    exit(1);
  }
}

double round(const std::string& folder, int n, const std::string& bytes, int threads, way w) {
  std::atomic<int> next{0};
  std::barrier sync(threads, []() noexcept {});
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads && w == way::unnamed; t++)
    pool.emplace_back([&] {
      // Unnamed files (O_TMPFILE) wait for one syncfs per 64 of them; only
      // then does each get a name and take the file's place.
      std::vector<std::pair<int, int>> held;
      auto commit = [&] {
        int d = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::syncfs(d);
        for (auto [i, fd] : held) {
          std::string tmp = folder + "/.f" + std::to_string(i) + ".tmp";
          std::string proc = "/proc/self/fd/" + std::to_string(fd);
          linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW);
          rename(tmp.c_str(), (folder + "/f" + std::to_string(i)).c_str());
          close(fd);
        }
        close(d);
        held.clear();
      };
      for (int i; (i = next++) < n;) {
        int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
          perror("O_TMPFILE");
          exit(1);
        }
        writeall(fd, bytes);
        held.emplace_back(i, fd);
        if (held.size() == 64) commit();
      }
      commit();
    });
  for (int t = 0; t < threads && w != way::unnamed; t++)
    pool.emplace_back([&, t] {
      // Batches: every thread takes one file per batch, so each file is
      // known before the batch's syncfs.
      for (int batch = 0;; batch++) {
        int i = w == way::syncfs || w == way::syncfsall ? batch * threads + t : next++;
        bool have = i < n;
        std::string name = folder + "/f" + std::to_string(i);
        std::string tmp = folder + "/.f" + std::to_string(i) + ".tmp";
        int fd = -1;
        if (have) {
          fd = open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
          if (fd < 0) {
            perror("open");
            exit(1);
          }
          writeall(fd, bytes);
          if (w == way::fdatasync) fdatasync(fd);
        }
        if (w == way::syncfsall) {
          if (have) {
            close(fd);
            continue;
          }
          int d = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
          ::syncfs(d);
          close(d);
          for (int j = t; j < n; j += threads)
            rename((folder + "/.f" + std::to_string(j) + ".tmp").c_str(),
                   (folder + "/f" + std::to_string(j)).c_str());
          break;
        }
        if (w == way::syncfs) {
          sync.arrive_and_wait();
          if (t == 0 && (have || batch * threads < n)) {
            int d = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            ::syncfs(d);
            close(d);
          }
          sync.arrive_and_wait();
        }
        if (have) {
          close(fd);
          rename(tmp.c_str(), name.c_str());
        }
        if (w != way::syncfs && !have) break;
        if (w == way::syncfs && batch * threads >= n) break;
      }
    });
  for (auto& th : pool) th.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: synccost FOLDER [N [SIZE [THREADS [ROUNDS]]]]\n");
    return 2;
  }
  std::string folder = argv[1];
  int n = argc > 2 ? atoi(argv[2]) : 2000;
  size_t size = argc > 3 ? size_t(atol(argv[3])) : 50000;
  int threads = argc > 4 ? atoi(argv[4]) : 1;
  int rounds = argc > 5 ? atoi(argv[5]) : 3;
  std::string bytes(size, 'x');
  for (int i = 0; i < n; i++) {
    int fd = open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    writeall(fd, bytes);
    close(fd);
  }
  sync();
  const char* names[] = {"none", "fdatasync", "syncfs", "syncfs-all", "unnamed"};
  for (int r = 0; r < rounds; r++)
    for (way w : {way::none, way::fdatasync, way::syncfs, way::syncfsall, way::unnamed}) {
      sync();
      printf("%-10s threads %2d  %d files of %zu bytes: %.3f s\n", names[int(w)], threads, n, size,
             round(folder, n, bytes, threads, w));
      fflush(stdout);
    }
  return 0;
}
