// monitor-test.cpp: the discovery monitor's table and its rules, the
// process-wide instance, and the monitor on a network of test devices in
// a namespace: devices of each protocol found and described, and a
// description URL that points at this machine's loopback refused.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "portable/core/tav-string-util.h"
#include "smb/discovery/tav-smb-discovery.h"
#include "smb/discovery/tests/discovery-responder.h"

namespace zemo::test {
namespace {

using Str = TAV::CStringT<char>;

// Skip text of the tests that need the device network; they skip rather than fail when SetUpLinks
// returns false.
constexpr const char kNoLinks[] =
    "the test network (veth links, named namespaces) cannot be made here";

// Sets the address and the origin and nothing else, so whatever a test finds in another field was
// put there by the test itself or by the code it calls.
RadidaDiscoveryDevice Dev(const char* pszAddr, EnRadidaDiscoveryProtocol eOrigin) {
  RadidaDiscoveryDevice d;
  d.m_sIpAddr = pszAddr;
  d.m_eOrigin = eOrigin;
  return d;
}

// The two devices differ in each field set here, so the result shows which side won: the empty
// type is filled from the other device, the name survives an empty one, the last-seen time stays
// at the later of 2000 and 1000, and address and origin remain those of the stored device.
TEST(DiscoveryDevice, MergeTakesOnlyWhatIsKnown) {
  RadidaDiscoveryDevice stored = Dev("10.0.0.9", RadidaProtocol_mDNS);
  stored.m_sName = "NAS";
  stored.m_eServerType = TavSmbServer_Linux;
  stored.m_timeLastSeen = CTime(2000);
  RadidaDiscoveryDevice other = Dev("10.9.9.9", RadidaProtocol_SsdpNotify);
  other.m_sType = "urn:x";
  other.m_timeLastSeen = CTime(1000);
  other.m_bAfp = true;
  stored.UpdateFrom(other);
  EXPECT_STREQ(stored.m_sName.GetRawString(), "NAS");
  EXPECT_STREQ(stored.m_sType.GetRawString(), "urn:x");
  EXPECT_EQ(stored.m_eServerType, TavSmbServer_Linux);
  EXPECT_EQ(stored.m_timeLastSeen.GetTime(), 2000);
  EXPECT_STREQ(stored.m_sIpAddr.GetRawString(), "10.0.0.9");
  EXPECT_EQ(stored.m_eOrigin, RadidaProtocol_mDNS);
  // UpdateFrom leaves the AFP mark alone even when the other device has it; carrying the mark over
  // is the work of DeviceCheckIn, covered by the next test.
  EXPECT_FALSE(stored.m_bAfp);
  stored.m_sComment = u"Büro";
  std::string sText = GfUnicodeToUtf8(stored.ToString()).GetRawString();
  // rfind with position 0 can match only at the start, so this is a prefix test; the time printed
  // after "Last seen: " stays unchecked.
  EXPECT_EQ(sText.rfind("Origin: mDNS\nName: NAS\nIpAddr: 10.0.0.9\nType: urn:x\nComment: Büro\n"
                        "Last seen: ",
                        0),
            0u)
      << sText;
}

// Takes one address through its states: new, fetch under way, described. A true result from
// DeviceCheckIn asks the caller to fetch a description, and DeviceDescriptionDone ends that fetch,
// so the order of the calls below matters.
TEST(DiscoveryMonitor, CheckInAndDescriptionStates) {
  // Start is not called, so no tasks run and the table can be read here without taking its lock.
  RadidaDiscoveryMonitor mon(nullptr);
  RadidaDiscoveryDevice d = Dev("10.0.0.7", RadidaProtocol_mDNS);
  d.m_sPacket = "datagram";
  EXPECT_TRUE(mon.DeviceCheckIn(d)) << "new: a description is due";
  // The raw datagram is of use to the check-in alone; the table must not keep it.
  EXPECT_TRUE(mon.m_mDevices[Str("10.0.0.7")].m_Device.m_sPacket.IsEmpty());
  EXPECT_FALSE(mon.DeviceCheckIn(d)) << "a fetch is under way";
  RadidaDiscoveryDevice described = Dev("10.0.0.7", RadidaProtocol_mDNS);
  mon.DeviceDescriptionDone(described);
  // This check-in opens another fetch, which the next DeviceDescriptionDone closes; without that
  // call the later false results would only show a fetch still under way.
  EXPECT_TRUE(mon.DeviceCheckIn(d)) << "described without a name: again";
  described.m_sName = "BOX";
  mon.DeviceDescriptionDone(described);
  EXPECT_FALSE(mon.DeviceCheckIn(d)) << "a name and no type: only SSDP answers ask again";
  RadidaDiscoveryDevice ssdp = Dev("10.0.0.7", RadidaProtocol_SsdpNotify);
  EXPECT_TRUE(mon.DeviceCheckIn(ssdp));
  // With both a name and a type known, even an SSDP answer starts no further fetch.
  described.m_sType = "urn:t";
  mon.DeviceDescriptionDone(described);
  EXPECT_FALSE(mon.DeviceCheckIn(ssdp));
  RadidaDiscoveryDevice afp = Dev("10.0.0.7", RadidaProtocol_mDNS);
  afp.m_bAfp = true;
  // The results of these two calls don't matter. The first sets the mark, and the second comes
  // from a device without it and must not clear it.
  mon.DeviceCheckIn(afp);
  mon.DeviceCheckIn(d);
  EXPECT_TRUE(mon.m_mDevices[Str("10.0.0.7")].m_Device.m_bAfp) << "the AFP mark stays";
  Str sCached;
  ASSERT_TRUE(RadidaResolveCacheLookup("BOX", sCached)) << "described names feed the cache";
  EXPECT_STREQ(sCached.GetRawString(), "10.0.0.7");
  // This address was never checked in, so DeviceDescriptionDone has to make the entry itself.
  RadidaDiscoveryDevice gone = Dev("10.0.0.8", RadidaProtocol_mDNS);
  mon.DeviceDescriptionDone(gone);
  EXPECT_EQ(mon.m_mDevices[Str("10.0.0.8")].m_nState, 1) << "re-created, described";
}

// A device names itself (SMB name probe, reverse mDNS, its reverse DNS
// zone): a DNS name it claims must not enter the resolver's cache, which
// is asked before DNS.
TEST(DiscoveryMonitor, OnlyNamesTheNetworkMayAnswerForFeedTheCache) {
  RadidaDiscoveryMonitor mon(nullptr);
  // A single label and a name under .local are cached; the name with a public DNS form is not.
  struct {
    const char* pszName;
    bool bCached;
  } cases[] = {{"FILESRV2", true}, {"printer.local", true}, {"files.example.org", false}};
  int n = 20;
  for (const auto& c : cases) {
    RadidaDiscoveryDevice d =
        Dev(Str().Format("10.0.0.%d", n++).GetRawString(), RadidaProtocol_SsdpNotify);
    d.m_sName = c.pszName;
    mon.DeviceDescriptionDone(d);
    Str s;
    EXPECT_EQ(RadidaResolveCacheLookup(c.pszName, s), c.bCached) << c.pszName;
  }
}

// The second argument is the age in seconds the monitor must have reached before its list counts
// as usable. The test sets m_timeStarted by hand instead of calling Start, which needs no network
// and no sleeping.
TEST(DiscoveryMonitor, DeviceListWaitsForTheStart) {
  RadidaDiscoveryMonitor mon(nullptr);
  TAV::CTavList<RadidaDiscoveryDevice> list;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(mon.GetDeviceList(list, 3, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "monitor not started");
  // An age of 1 second against the 3 asked for: started, but too early, which is reported by error
  // 12 and not by the text used above.
  mon.m_timeStarted = CTime::GetCurrentTime() - CTimeSpan(1);
  EXPECT_FALSE(mon.GetDeviceList(list, 3, err, sErr));
  EXPECT_EQ(err, static_cast<TavErrType>(12));
  // An age of 3 seconds must satisfy a wait of 3, so the comparison has to include equality. A
  // clock tick between the two lines only adds to the age.
  mon.m_timeStarted = CTime::GetCurrentTime() - CTimeSpan(3);
  EXPECT_TRUE(mon.GetDeviceList(list, 3, err, sErr)) << sErr.GetRawString();
  // An empty table is a valid answer once the wait is over, not an error.
  EXPECT_EQ(list.GetCount(), 0u);
}

// Keeps the level and text of the latest log line only; a level of -1 means that nothing has been
// logged.
class CLevelLog : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const Str& sText, void*) override {
    m_nLevel = nLevel;
    m_sText = sText.GetRawString();
  }
  int m_nLevel = -1;
  std::string m_sText;
};

// The same detail line goes out at level 5 by default and at level 2 once user-level logging is
// on, with the prefix added by the monitor.
TEST(DiscoveryMonitor, DetailLinesByLoggingLevel) {
  CLevelLog log;
  RadidaDiscoveryMonitor mon(&log);
  mon.cbMonitorLog("x");
  EXPECT_EQ(log.m_nLevel, 5);
  EXPECT_EQ(log.m_sText, "**SmbDisco: x");
  mon.SetUserLevelLogging(true);
  mon.cbMonitorLog("y");
  EXPECT_EQ(log.m_nLevel, 2);
}

TEST(DiscoveryDescription, UrlsAllowed) {
  struct {
    const char* pszUrl;
    bool bAllowed;
  } cases[] = {
      {"http://10.88.0.2:8080/desc.xml", true},
      {"https://10.88.0.2/desc.xml", true},
      {"http://127.0.0.1:8080/", false},
      {"http://10.88.0.9/", false},  // another host on the link
      {"http://localhost/", false},
      {"http://10.88.0.2@127.0.0.1/", false},
      {"file:///etc/hosts", false},
      {"ftp://10.88.0.2/", false},
  };
  for (const auto& c : cases) {
    Str sWhy;
    EXPECT_EQ(RadidaDescriptionUrlAllowed(c.pszUrl, "10.88.0.2", sWhy), c.bAllowed) << c.pszUrl;
  }
  // Here the URL's host equals the sender's address, so the same-host rule alone would accept it;
  // loopback has to be ruled out separately.
  Str sWhy;
  EXPECT_FALSE(RadidaDescriptionUrlAllowed("http://127.0.0.1/", "127.0.0.1", sWhy))
      << "never loopback, even from there";
}

// Start and stop act on one process-wide pointer. A second start while an instance runs succeeds
// but changes nothing, and a stop clears the pointer so that the next start makes a new instance.
TEST(DiscoveryInstance, StartStopAndRestart) {
  // Outside a namespace the test is handed to RunThisTestInNamespace and this call returns, so
  // everything below runs inside one.
  if (!InNamespace()) return RunThisTestInNamespace();
  // A fatal failure inside a helper ends only the helper; the macro makes it end this test too.
  // The loopback of a new network namespace starts out down.
  ASSERT_NO_FATAL_FAILURE(BringUpLoopback());
  StopRadidaDiscoveryMonitor("nothing to stop");
  CLevelLog a, b;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(StartRadidaDiscoveryMonitor(&a, err, sErr)) << sErr.GetRawString();
  // Compared only while the first instance runs; after the stop a new instance might be given the
  // same address, so the pointer would prove nothing.
  RadidaDiscoveryMonitor* pFirst = g_pStorageMonitor;
  ASSERT_NE(pFirst, nullptr);
  ASSERT_TRUE(StartRadidaDiscoveryMonitor(&b, err, sErr));
  EXPECT_EQ(g_pStorageMonitor, pFirst);
  EXPECT_EQ(g_pStorageMonitor->GetProgress(), &a) << "the first callbacks stay";
  StopRadidaDiscoveryMonitor("tree init");
  EXPECT_EQ(g_pStorageMonitor, nullptr);
  ASSERT_TRUE(StartRadidaDiscoveryMonitor(nullptr, err, sErr));
  EXPECT_NE(g_pStorageMonitor, nullptr);
  StopRadidaDiscoveryMonitor("done");
}

// ---------------------------------------------------------------------------
// On a network of test devices.

// The devices the monitor lists once `bDone` holds for its table, or an
// empty map after two minutes.
template <typename Done>
std::map<std::string, RadidaDiscoveryDevice> WaitForDevices(RadidaDiscoveryMonitor& mon,
                                                            Done bDone) {
  // 1200 rounds with a pause of 100 ms make the two minutes.
  for (int i = 0; i < 1200; i++) {
    // Built anew in each round, so a device whose entry has gone back to a fetch under way drops
    // out again.
    std::map<std::string, RadidaDiscoveryDevice> m;
    {
      // The inner block releases the lock before bDone runs and before the pause: one caller's
      // bDone takes the same lock itself, and the monitor's tasks need it to fill the table. The
      // map holds copies, so callers can use it without the lock.
      QzCritSecLock lock(mon.m_MonitorDataGuard, "test");
      for (__POSITION* pos = mon.m_mDevices.GetStartPosition(); pos != nullptr;) {
        const auto& e = mon.m_mDevices.GetNextValue(pos);
        // State 1 means described; entries still being fetched are left out.
        if (e.m_nState == 1) m[e.m_Device.m_sIpAddr.GetRawString()] = e.m_Device;
      }
    }
    if (bDone(m)) return m;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Callers read an empty map as a timeout, so bDone must ask for at least one device.
  return {};
}

// Asks the monitor's tasks to stop when the test leaves, so that the
// monitor's destructor (which waits for them) ends after a failed check.
struct CStopAtEnd {
  // Declare the guard after the monitor: locals are destroyed in reverse order, so the stop is
  // then set before the monitor's destructor starts to wait.
  RadidaDiscoveryMonitor& mon;
  // On the normal path the test has set the stop already and this sets it again. It relies on
  // GetProgress() giving a usable object even for a monitor built with nullptr.
  ~CStopAtEnd() { mon.GetProgress()->cbSetStop(true, "test end"); }
};

std::string U8(const TAV::CStringT<char16_t>& s) { return GfUnicodeToUtf8(s).GetRawString(); }

TEST(DiscoveryNetwork, DevicesOfEachProtocolFoundAndDescribed) {
  if (!InNamespace()) return RunThisTestInNamespace();
  if (!CDiscoveryResponder::SetUpLinks()) GTEST_SKIP() << kNoLinks;
  CDiscoveryResponder resp;
  // Start returns true only after "ready", printed once the sockets are bound, so the monitor's
  // first probes can't arrive too early.
  ASSERT_TRUE(resp.Start()) << resp.Output();
  RadidaDiscoveryMonitor mon(nullptr);
  CStopAtEnd stop{mon};
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(mon.Start(err, sErr)) << sErr.GetRawString();
  // Being listed is not enough, since a device can count as described while its name is still
  // empty. The type, name and comment are therefore awaited as well. Each count() guards the
  // m[...] after it, which would otherwise insert an empty device.
  auto m = WaitForDevices(mon, [](auto& m) {
    return m.count("10.88.0.1") && m.count("10.88.0.2") && m.count("10.88.0.3") &&
           m.count("10.88.0.4") && m.count("10.88.0.5") && !m["10.88.0.2"].m_sType.IsEmpty() &&
           !m["10.88.0.3"].m_sName.IsEmpty() && !m["10.88.0.4"].m_sComment.IsEmpty();
  });
  // The stop has to come before WaitStop, which waits for the tasks to end. Both come before the
  // checks, so a failed check leaves no task running.
  mon.GetProgress()->cbSetStop(true, "test done");
  mon.WaitStop();
  ASSERT_FALSE(m.empty()) << "not every device was found and described";
  EXPECT_EQ(U8(m["10.88.0.1"].m_sComment), "this computer");
  EXPECT_EQ(m["10.88.0.1"].m_eServerType, TavSmbServer_macOS);
  const RadidaDiscoveryDevice& upnp = m["10.88.0.2"];
  EXPECT_STREQ(upnp.m_sType.GetRawString(), "urn:schemas-upnp-org:device:MediaServer:1");
  // The description's friendly name is "Living Room: Media"; the part from the colon on is
  // dropped.
  EXPECT_STREQ(upnp.m_sName.GetRawString(), "Living Room");
  // Put together from model name, model description and, in brackets, model number.
  EXPECT_EQ(U8(upnp.m_sComment), "MB1 Media Box (7)");
  EXPECT_STREQ(upnp.m_UpnpStub.m_sLocation.GetRawString(), "http://10.88.0.2:8080/desc.xml");
  EXPECT_STREQ(upnp.m_UpnpStub.m_sServer.GetRawString(), "Linux/6 UPnP/1.0 test/1");
  const RadidaDiscoveryDevice& mdns = m["10.88.0.3"];
  EXPECT_EQ(mdns.m_eOrigin, RadidaProtocol_mDNS);
  // The reverse answer "mdnsbox.local" also ends up in upper case.
  EXPECT_STREQ(mdns.m_sName.GetRawString(), "MDNSBOX") << "reverse mDNS, .local dropped";
  EXPECT_EQ(U8(mdns.m_sComment), "model=TestBox1, osxvers=21");
  const RadidaDiscoveryDevice& wsd = m["10.88.0.4"];
  EXPECT_EQ(wsd.m_eOrigin, RadidaProtocol_WSDiscovery);
  // "[printer]" comes from the print:PrintDeviceType in the probe match, "Office" from the
  // metadata fetched over HTTP.
  EXPECT_EQ(U8(wsd.m_sComment), "[printer] Office");
  EXPECT_EQ(m["10.88.0.5"].m_eOrigin, RadidaProtocol_NetBIOS);
}

// A plain HTTP listener on this machine's loopback that counts requests.
class CLoopbackTrap {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname then reads back for the URL of
  // the test. The thread starts last because it uses m_fd.
  CLoopbackTrap() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
    listen(m_fd, 8);
    m_thread = std::thread([this] {
      for (;;) {
        int c = accept(m_fd, nullptr, nullptr);
        // The only way out of the loop: the destructor's shutdown makes the waiting accept fail.
        if (c < 0) return;
        // Counted as soon as a connection is accepted, before anything is read, so a connection
        // that sends no request counts too.
        m_nHits++;
        const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        (void)!write(c, kReply, sizeof(kReply) - 1);
        close(c);
      }
    });
  }
  ~CLoopbackTrap() {
    // shutdown wakes the thread blocked in accept, which close alone need not do; the join comes
    // last, since the thread uses the members.
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  int m_nPort = 0;
  std::atomic<int> m_nHits{0};

 private:
  int m_fd = -1;
  std::thread m_thread;
};

// The media server advertises a URL on 127.0.0.1. The trap listens in the monitor's own namespace,
// while the responder in "resp" has a loopback of its own, so a hit could only come from this
// side.
TEST(DiscoveryNetwork, ADescriptionUrlPointingAtTheLoopbackIsRefused) {
  if (!InNamespace()) return RunThisTestInNamespace();
  if (!CDiscoveryResponder::SetUpLinks()) GTEST_SKIP() << kNoLinks;
  // Made before the responder starts, because the trap's port goes into the advertised URL.
  CLoopbackTrap trap;
  CDiscoveryResponder resp;
  ASSERT_TRUE(resp.Start("http://127.0.0.1:" + std::to_string(trap.m_nPort) + "/desc.xml"))
      << resp.Output();
  RadidaDiscoveryMonitor mon(nullptr);
  CStopAtEnd stop{mon};
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(mon.Start(err, sErr)) << sErr.GetRawString();
  // The fetch records the location it was given when it has finished.
  auto m = WaitForDevices(mon, [](auto& m) {
    return m.count("10.88.0.2") && !m["10.88.0.2"].m_UpnpStub.m_sLocation.IsEmpty();
  });
  mon.GetProgress()->cbSetStop(true, "test done");
  mon.WaitStop();
  ASSERT_FALSE(m.empty()) << "the media server was not described";
  // The location awaited above shows that the fetch has ended, so zero hits mean a refusal and not
  // a fetch still to come.
  EXPECT_EQ(trap.m_nHits.load(), 0) << "the monitor fetched from its own loopback";
  EXPECT_TRUE(m["10.88.0.2"].m_sType.IsEmpty());
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

TEST(DiscoveryNetwork, ANewInterfaceAddressRestartsTheListener) {
  if (!InNamespace()) return RunThisTestInNamespace();
  if (!CDiscoveryResponder::SetUpLinks()) GTEST_SKIP() << kNoLinks;
  RadidaDiscoveryMonitor mon(nullptr);
  CStopAtEnd stop{mon};
  // Set before Start, while no task reads it yet; short rounds let the new address be noticed
  // soon.
  mon.m_nRoundSeconds = 1;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(mon.Start(err, sErr)) << sErr.GetRawString();
  auto m = WaitForDevices(mon, [](auto& m) { return m.count("10.88.0.1") != 0; });
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(U8(m["10.88.0.1"].m_sComment), "this computer");
  Str sThis;
  TavSmbGetThisComputerName(sThis, err, sErr);
  EXPECT_EQ(m["10.88.0.1"].m_sName, sThis);
  CTime tFirst;
  {
    // The monitor's tasks may write this field, so it is read under their lock.
    QzCritSecLock lock(mon.m_MonitorDataGuard, "test");
    tFirst = mon.m_timeStarted;
  }
  // Both ends of the new pair stay in this namespace, and both are brought up because a veth end
  // has no carrier while its peer is down.
  ASSERT_EQ(
      0,
      RunShell("ip link add lan2 type veth peer name lan3 && ip addr add 10.89.0.1/24 dev lan2 && "
               "ip link set lan2 up && ip link set lan3 up"));
  m = WaitForDevices(mon, [&](auto& m) {
    // Taking the lock here works because WaitForDevices has released its own before calling.
    QzCritSecLock lock(mon.m_MonitorDataGuard, "test");
    // Being listed is not enough: the address must also have a listening task. The time is
    // compared with >= because CTime counts whole seconds, and a restart within the same second
    // leaves the value equal.
    return m.count("10.89.0.1") != 0 && mon.m_mLeafTasks.Lookup(Str("10.89.0.1")) != nullptr &&
           mon.m_timeStarted >= tFirst;
  });
  ASSERT_FALSE(m.empty()) << "the new address was not taken up";
  EXPECT_EQ(U8(m["10.89.0.1"].m_sComment), "this computer");
  mon.GetProgress()->cbSetStop(true, "test done");
  mon.WaitStop();
  QzCritSecLock lock(mon.m_MonitorDataGuard, "test");
  EXPECT_TRUE(mon.m_timeStarted.IsNull()) << "the root ended";
}

}  // namespace
}  // namespace zemo::test
