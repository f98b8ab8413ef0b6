// Tests of the network change listener in a network namespace of the
// test's own: `ip addr add` of an IPv4 address signals; IPv6, removals and
// route changes do not. `ip` returns after the kernel has queued its
// message, so a HasSignaled(0) right after it sees what there is to see.
#include "portable/net/tav-network-listener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/netns-test-util.h"

namespace {

using zemo::test::RunShell;

TEST(NetworkListener, NewIpv4AddressSignals) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  ASSERT_EQ(0, RunShell("ip link add lan0 type veth peer name lan1 && ip link set lan0 up"));
  TavNetworkListener listener;
  EXPECT_FALSE(listener.HasSignaled(0)) << "not started";
  ASSERT_TRUE(listener.Start());
  EXPECT_FALSE(listener.HasSignaled(0));

  ASSERT_EQ(0, RunShell("ip addr add 10.77.0.1/24 dev lan0"));
  EXPECT_TRUE(listener.HasSignaled(0));
  EXPECT_TRUE(listener.HasSignaled(0)) << "the signal stays until Start or Stop";
  ASSERT_TRUE(listener.Start());
  EXPECT_FALSE(listener.HasSignaled(0)) << "Start consumed the signal and the burst was drained";

  struct {
    const char* pszLabel;
    const char* pszCmd;
  } quiet[] = {
      {"IPv6 address", "ip -6 addr add fd00:77::1/64 nodad dev lan0"},
      {"route", "ip route add 10.78.0.0/16 via 10.77.0.2"},
      {"removal", "ip addr del 10.77.0.1/24 dev lan0"},
      {"link down", "ip link set lan0 down"},
  };
  for (const auto& c : quiet) {
    ASSERT_EQ(0, RunShell(c.pszCmd)) << c.pszLabel;
    EXPECT_FALSE(listener.HasSignaled(0)) << c.pszLabel;
  }

  // A signal pending at Stop is forgotten; a started listener that is
  // started again keeps its socket and sees the next change.
  ASSERT_EQ(0, RunShell("ip link set lan0 up && ip addr add 10.77.0.5/24 dev lan0"));
  listener.Stop();
  EXPECT_FALSE(listener.HasSignaled(0));
  ASSERT_TRUE(listener.Start());
  ASSERT_TRUE(listener.Start());
  ASSERT_EQ(0, RunShell("ip addr add 10.77.0.6/24 dev lan0"));
  EXPECT_TRUE(listener.HasSignaled(1000));

  // Two listeners each see every change.
  TavNetworkListener second;
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(listener.Start());
  ASSERT_EQ(0, RunShell("ip addr add 10.77.0.7/24 dev lan0"));
  EXPECT_TRUE(listener.HasSignaled(0));
  EXPECT_TRUE(second.HasSignaled(0));
}

TEST(NetworkListener, StopClosesItsSocketOnce) {
  int nBefore = dup(0);
  close(nBefore);
  {
    TavNetworkListener listener;
    ASSERT_TRUE(listener.Start());
    listener.Stop();
    listener.Stop();
  }
  int nAfter = dup(0);
  close(nAfter);
  EXPECT_EQ(nBefore, nAfter) << "the lowest free descriptor moved: a socket was left open";
}

}  // namespace
