/*
 * Runs checkpat on each fault in a child through EXPECT_EXIT, which checks the exit code and
 * matches standard error against a regular expression. An ok status must return instead of ending
 * the run.
 */
#include "common/patstatus.h"

#include <gtest/gtest.h>

#include <string>

#include "common/msg.h"

namespace {

// text as a regular expression that matches only itself.
std::string literal(const std::string& text) {
  std::string re;
  for (char c : text) {
    // The dot in "/R needs /O." would match any character if it were not escaped.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re;
}

struct faultcase {
  patstatus status;
  int code;
  const char* message;  // without its line end
};

TEST(Patstatus, CheckpatEndsRunWithMessageAndCode) {
  const faultcase cases[] = {
      {{patbadescape, "a\\e \xe9"}, 10, "Illegal preprocessor string: a\\e \xe9"},
      {{patnomemory, ""}, 4, "Error allocating required buffers."},
      {{patoldunread, ""}, 4, "Error when accessing Old String file."},
      {{patnewunread, ""}, 4, "Error when accessing New String file."},
      {{patnoold, ""}, 6, "No old pattern: /R needs /O."},
      {{patnotgiven, ""}, 6, "No old pattern given."},
      {{patoldempty, ""}, 6, "The old pattern is empty."},
  };
  for (const faultcase& c : cases) {
    for (unsigned char on : {1, 0}) {
      SCOPED_TRACE(std::string(c.message) + (on ? "" : ", /q"));
      // The child inherits this value: 0 must silence the message but leave the exit code as it
      // is.
      outputON = on;
      EXPECT_EXIT(checkpat(c.status), testing::ExitedWithCode(c.code),
                  on ? "^" + literal(c.message) + "\r\n$" : "^$");
    }
  }
  outputON = 1;
}

TEST(Patstatus, CheckpatPassesOk) {
  // If this call ended the process, the test would never reach SUCCEED.
  checkpat({});
  SUCCEED();
}

}  // namespace
