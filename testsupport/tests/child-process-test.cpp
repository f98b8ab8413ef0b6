// child-process-test.cpp: a child that ends without reading its input fails
// the start with a result the test can report; the write's SIGPIPE does
// not end the test process.
#include "testsupport/child-process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace zemo::test {
namespace {

TEST(ChildProcess, AChildThatLeavesItsInputUnreadFailsTheStart) {
  struct sigaction dfl = {}, old = {};
  dfl.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);  // as in a test process of its own
  CChild child;
  // Far more than a pipe holds, so the write is still going when it exits.
  EXPECT_FALSE(child.Start({"/bin/true"}, {}, std::string(8u << 20, 'x')));
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(ChildProcess, AChildGetsItsWholeInput) {
  CChild child;
  const std::string sInput(1u << 20, 'y');
  ASSERT_TRUE(child.Start({"/usr/bin/wc", "-c"}, {}, sInput));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Out(), std::to_string(sInput.size()) + "\n");
}

}  // namespace
}  // namespace zemo::test
