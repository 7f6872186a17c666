// Helpers for tests that run the built programs.
#pragma once

#include <string>
#include <vector>

struct runresult {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with args, feeding input on standard input; captures both
// output streams and the exit code. Never waits on a terminal.
runresult runprog(const std::string& program, const std::vector<std::string>& args,
                  const std::string& input = "");

// A fresh empty directory for one test, removed when the object goes.
struct tempdir {
  tempdir();
  ~tempdir();
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

void writefile(const std::string& path, const std::string& bytes);
std::string readfile(const std::string& path);
bool fileexists(const std::string& path);
