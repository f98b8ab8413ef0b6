// System events: a tmpfs mounted in a temporary folder gives one event and
// its unmount one more; the logind part starts only where logind runs.
#include "platform/zm-mount-watch.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

namespace {

// Turns each notice into one string, "+" and the path for a mount, "-" and the path for an
// unmount, so that a test can wait for an exact text and count repeats. The mutex guards the list
// because notices may arrive while the test thread waits.
class CRecorder : public TavSysCBManagerDelegate {
 public:
  void DeviceAtPath(const CStr& sPath, bool bMounted) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_events.push_back((bMounted ? "+" : "-") + std::string(sPath.GetRawString()));
    m_cv.notify_all();
  }
  // Waits up to 10 seconds for `sEvent`.
  bool WaitFor(const std::string& sEvent) {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_cv.wait_for(hold, std::chrono::seconds(10), [&] { return Count(sEvent) > 0; });
  }
  // Takes no lock: the caller must hold m_mutex, as the predicate in WaitFor does. Locking here
  // would deadlock, since std::mutex is not recursive.
  int Count(const std::string& sEvent) {
    int n = 0;
    for (const std::string& s : m_events) n += s == sEvent;
    return n;
  }
  int CountLocked(const std::string& sEvent) {
    std::lock_guard<std::mutex> hold(m_mutex);
    return Count(sEvent);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_events;
};

TEST(MountWatch, ATmpfsMountAndItsUnmountGiveOneEventEach) {
  CTempDir dir;
  // The kernel's mount table writes a blank as \040, so an event that equals this path has the
  // real name in it.
  const std::string sPoint = dir.File("point with blank");
  ASSERT_EQ(mkdir(sPoint.c_str(), 0700), 0);
  CRecorder recorder;
  TavSysCBManager manager(&recorder);
  manager.StartPowerCB();  // whatever it finds, the mount part works alone
  ASSERT_TRUE(manager.StartDACB());
  if (mount("tmpfs", sPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  // Kept rather than asserted at once, so that the unmount below runs even when the event never
  // came.
  const bool bMounted = recorder.WaitFor("+" + sPoint);
  umount2(sPoint.c_str(), MNT_DETACH);
  ASSERT_TRUE(bMounted);
  ASSERT_TRUE(recorder.WaitFor("-" + sPoint));
  // WaitFor is content with one event or more; these counts catch a doubled one.
  EXPECT_EQ(recorder.CountLocked("+" + sPoint), 1);
  EXPECT_EQ(recorder.CountLocked("-" + sPoint), 1);
  manager.Invalidate();
}

TEST(MountWatch, PowerNoticesNeedLogind) {
  CRecorder recorder;
  TavSysCBManager manager(&recorder);
  if (!manager.StartPowerCB())
    GTEST_SKIP() << "no system bus with logind here: sleep and wake notices cannot start";
  EXPECT_TRUE(manager.StartPowerCB());  // a second start does nothing
  manager.Invalidate();
  EXPECT_FALSE(manager.HoldsIdleVeto());
}

}  // namespace
