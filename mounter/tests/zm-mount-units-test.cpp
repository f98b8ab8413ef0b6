// zm-mount-units-test.cpp: the mount points' pieces that need no server:
// name escaping, the state file's bytes, the open-handle set, running
// commands and activity, the watch loop's sleep and hang decisions, the
// worker pick and its bounded waits, states, texts and folder names, the
// mounter's global stop callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mounter/zm-file-handles.h"
#include "mounter/zm-in-command.h"
#include "mounter/zm-mount-names.h"
#include "mounter/zm-mount-point-base.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mount-progress.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "portable/streams/tav-stream.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// The length is passed along with the pointer, so a string with zero bytes inside is compared in
// full instead of ending at the first one.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) {
  CStr r;
  r.SetString(s.data(), static_cast<int>(s.size()));
  return r;
}

// A mount point whose volume is only pretended: the base's machinery runs
// for real.
class TestMountPoint : public ZemoMountPointBase {
 public:
  // The base is constructed before m_callbacks, so at this point it can only store the address.
  // The URL set here is what the hang tests pass on as their commands' server.
  TestMountPoint() : ZemoMountPointBase(&m_callbacks) { m_conn.m_sUrlA = "qztps://test.zemo/"; }
  // The unmount has to end inside this body. Once the body is left, m_callbacks is destroyed and
  // virtual calls no longer reach this class, so background work still running would use members
  // that are gone. A refused unmount is normal here, because many tests never mount, which is why
  // the results are ignored.
  ~TestMountPoint() override {
    TavTermErr err;
    CStr sErr;
    StartUnmountDrive(true, err, sErr);
    WaitUnmountDrive(err, sErr);
    ReleaseConnections();
  }
  // This stands for the whole volume mount. The failure's code and text travel through the base
  // into the state that GetState returns, where MountProcessAndRefusals looks for them.
  bool DoMountDrive(TavTermErr& err, CStr& sErr) override {
    if (m_bMountOk) return true;
    err = TavTErr_Failure;
    sErr = "pretended failure";
    return false;
  }
  CNotifyChanges* GetNotifyChanges() override { return nullptr; }
  using ZemoMountPointBase::DueToSleep;
  using ZemoMountPointBase::ScanHangs;

  ICopyCallbacks m_callbacks;
  // Set this before MountDrive, because the mount it starts may already be running when that call
  // returns.
  bool m_bMountOk = true;
};

// --- names ----------------------------------------------------------------------

TEST(MountNames, EscapeOnlySlashAndDecodeAllThree) {
  struct Row {
    const char* label;
    const char* remote;
    const char* local;
  };
  // An escape is eight characters: two marks, the character's hex code in brackets, two marks. A
  // slash is hex 2F, so "a:b/c" becomes "a:b!!(2F)!!c". Each row is checked in both directions, so
  // a name must survive the round trip.
  const Row rows[] = {
      {"plain", "report.txt", "report.txt"},
      {"colon and backslash stay", "a:b\\c", "a:b\\c"},
      {"slash escaped", "a:b/c", "a:b!!(2F)!!c"},
      {"two slashes", "/x/", "!!(2F)!!x!!(2F)!!"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(S(escapeWindowsName(r.remote)), r.local) << r.label;
    EXPECT_EQ(S(composeWindowsNames(r.local)), r.remote) << r.label;
  }
  // In this table the field names mislead: `remote` holds the escaped input and `local` the
  // decoded result. The last three rows are incomplete escapes and must come back unchanged.
  // "abc!!(2F)!" for instance has only seven of the eight characters, so the decoder must check
  // the remaining length before it compares the closing marks.
  const Row decode[] = {
      {"all three", "a!!(3A)!!b!!(2F)!!c!!(5C)!!", "a:b/c\\"},
      {"lower case digits", "x!!(2f)!!y", "x/y"},
      {"shorter than an escape", "!!(2F)", "!!(2F)"},
      {"escape cut by the end", "abc!!(2F)!", "abc!!(2F)!"},
      {"no closing marks", "!!(2F)xx", "!!(2F)xx"},
  };
  for (const Row& r : decode) EXPECT_EQ(S(composeWindowsNames(r.remote)), r.local) << r.label;
}

TEST(MountNames, LocalPathsComeBackInTheRemoteForm) {
  // A drive's label runs from the "#" to the next slash and is dropped, so "/D#Local Disk/dir/f"
  // becomes "/D:/dir/f". The drive may also follow a "root-7" part. In the row with backslashes,
  // the separators turn into slashes, the escape is decoded and the trailing slash goes.
  // "/lower#x" shows that a "#" alone does not make a drive.
  const std::pair<const char*, const char*> rows[] = {
      {"/D##", "/D:-"},
      {"/D#Local Disk/dir/f", "/D:/dir/f"},
      {"/E#", "/E:"},
      {"/root-7/C#sys/x", "/root-7/C:/x"},
      {"\\docs\\a!!(2F)!!b/", "/docs/a/b"},
      {"/lower#x", "/lower#x"},
  };
  for (const auto& r : rows) EXPECT_EQ(S(ZmTransPathA(r.first)), r.second) << r.first;
}

TEST(MountNames, RootDrivesShowTheirLabels) {
  TestMountPoint mp;
  CFileInfo e;
  e.sDisplayName = "Local Disk (E:)";
  // rfind with position 0 can match only at the very start, so this checks a prefix and leaves
  // open what follows the label.
  EXPECT_EQ(S(mp.ZmEscapeName("", "E:", &e)).rfind("E#Local Disk", 0), 0u);
  // Without an entry the result is the bare letter and "#", even though the call before has just
  // escaped the same drive with its label.
  EXPECT_EQ(S(mp.ZmEscapeName("", "E:", nullptr)), "E#");
  EXPECT_EQ(S(mp.ZmEscapeName("", "D:-", nullptr)), "D##");
  CFileInfo c;
  // The display name is nothing but the drive itself, so the label has to come from the comment:
  // "C: System" loses its drive part and gives "C#System".
  c.sDisplayName = "C:";
  c.sComment = "C: System";
  EXPECT_EQ(S(mp.ZmEscapeName("", "C:", &c)), "C#System");
  // Below the root a drive-like name is only a name.
  EXPECT_EQ(S(mp.ZmEscapeName("/dir", "E:", &e)), "E:");
  // Below the root only the general name escaping is left, the same as in escapeWindowsName.
  EXPECT_EQ(S(mp.ZmEscapeName("/dir", "a/b", nullptr)), "a!!(2F)!!b");
  EXPECT_EQ(S(mp.ZmEscapePath("")), "");
  EXPECT_EQ(S(mp.ZmEscapePath("dir/file")), "\\dir\\file");
  // The label stored with the first escape is used by paths.
  EXPECT_EQ(S(mp.ZmEscapePath("/C:/Windows")), "\\C#System\\Windows");
  // This label differs on purpose from the "System" stored for the same drive above, so the result
  // shows that ConvertToMountedLocalPath takes it from m_rootItems. The drive is found without
  // regard to case, while the caller's own "c" and the forward slashes are kept.
  CFileInfo root;
  root.sNameA = "C:";
  root.sDisplayName = "Data";
  mp.m_rootItems.AddTail(root);
  EXPECT_EQ(S(mp.ConvertToMountedLocalPath("/c:/x/y")), "/c#Data/x/y");
  EXPECT_EQ(S(mp.ConvertToMountedLocalPath("")), "");
}

// --- state file -------------------------------------------------------------------

std::string Saved(const CZemoMounterState& st) {
  CStr sBytes;
  // The stream writes into sBytes, which is read below while the stream is still open, so PutTic's
  // bytes must reach the string without a close.
  TavStrStream out(sBytes);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(out.Open(false, err, sErr));
  EXPECT_TRUE(st.PutTic(out, err, sErr)) << S(sErr);
  return S(sBytes);
}

// The state is emptied before reading, so whatever it holds afterwards comes from sBytes alone.
// The stream reads from the caller's bytes, which stay alive for the length of the call.
bool Loaded(const std::string& sBytes, CZemoMounterState& st, CStr& sErr) {
  TavMemReadStream in(reinterpret_cast<const unsigned char*>(sBytes.data()), sBytes.size());
  TavTermErr err;
  in.Open(true, err, sErr);
  st.Empty();
  return st.GetTic(in, err, sErr);
}

// The exact bytes are compared because saved files depend on them. A number is written as tag,
// "=", value and "|". A string is written as tag, its length, its bytes and "|", so "no net"
// becomes "m:6:no net|". The servers stand between "f(" and ")", each starting on a new line.
TEST(MounterState, BytesOfTheStateFile) {
  CZemoMounterState st;
  EXPECT_EQ(Saved(st), "[e=0|f()m:0:|]");
  // Only the entry's name is written, not the map's key, so the two have to agree for a file to
  // come back as it was. The status is stored as its number, here 4, so renumbering the enum would
  // change the meaning of saved files.
  st.m_servers["x"] = {"x", eZmMsMounted};
  EXPECT_EQ(Saved(st), "[e=0|f(\n[n:1:x|s=4|])m:0:|]");
  st.m_review.m_nCode = -1;
  st.m_review.m_sMessage = "no net";
  const std::string s = Saved(st);
  EXPECT_EQ(s, "[e=-1|f(\n[n:1:x|s=4|])m:6:no net|]");
  CZemoMounterState back;
  CStr sErr;
  ASSERT_TRUE(Loaded(s, back, sErr)) << S(sErr);
  EXPECT_EQ(back.m_review.m_nCode, -1);
  EXPECT_EQ(S(back.m_review.m_sMessage), "no net");
  // This must stop the test on a wrong count, because the operator[] below would quietly insert an
  // empty entry for a missing name.
  ASSERT_EQ(back.m_servers.size(), 1u);
  EXPECT_EQ(back.m_servers["x"].m_nStatus, eZmMsMounted);
}

TEST(MounterState, ReadingTable) {
  struct Row {
    const char* label;
    const char* bytes;
    bool ok;
    size_t servers;
    const char* firstName;
    int firstStatus;
  };
  // Unknown tags are skipped both at the top and inside a server, and the fields may be absent, as
  // "e" and "m" are in several rows. The trimmed name is four bytes in the file, " b  ", and
  // becomes the key "b". The last two rows break the format itself, by a missing end and by ";"
  // where "|" belongs, and fail the read.
  const Row rows[] = {
      {"empty", "[e=0|f()m:0:|]", true, 0, "", 0},
      {"unknown tag first", "[z:3:abc|e=0|f(\n[n:1:a|s=1|])m:0:|]", true, 1, "a", 1},
      {"names trimmed", "[f(\n[n:4: b  |s=2|])]", true, 1, "b", 2},
      {"repeat: later wins", "[f(\n[n:1:a|s=1|]\n[n:1:a|s=4|])]", true, 1, "a", 4},
      {"unknown tag in a server", "[f([q=9|n:1:c|s=3|])]", true, 1, "c", 3},
      {"truncated", "[e=0|f(\n[n:1:a|", false, 0, "", 0},
      {"bad number end", "[e=0;f()]", false, 0, "", 0},
  };
  for (const Row& r : rows) {
    CZemoMounterState st;
    CStr sErr;
    EXPECT_EQ(Loaded(r.bytes, st, sErr), r.ok) << r.label << ": " << S(sErr);
    // After a failed read the contents are not examined, so the remaining columns of those rows
    // mean nothing.
    if (!r.ok) continue;
    EXPECT_EQ(st.m_servers.size(), r.servers) << r.label;
    // The second condition guards begin() when the size check above has failed, since that check
    // lets the test go on.
    if (r.servers == 0 || st.m_servers.empty()) continue;
    EXPECT_EQ(st.m_servers.begin()->first, r.firstName) << r.label;
    EXPECT_EQ(st.m_servers.begin()->second.m_nStatus, r.firstStatus) << r.label;
  }
  CZemoMounterState st;
  CStr sErr;
  // A repeated name does not fail the read, yet it leaves a text in sErr. Callers therefore have
  // to judge by the result and not by whether sErr is empty.
  ASSERT_TRUE(Loaded("[f(\n[n:1:a|s=1|]\n[n:1:a|s=4|])]", st, sErr));
  EXPECT_EQ(S(sErr).rfind("TIC_GET_OBJ_KEY_MAP: key already in map: ", 0), 0u) << S(sErr);
}

TEST(MounterState, SaveAndLoadAFile) {
  zemo::test::CTempDir dir;
  CZemoMounterState st;
  st.m_servers["studio"] = {"studio", eZmMsOnlineUnMounted};
  TavTermErr err;
  CStr sErr;
  const CStr sPath = C(dir.File("state.tic"));
  ASSERT_TRUE(st.Save(sPath, err, sErr)) << S(sErr);
  CZemoMounterState back;
  ASSERT_TRUE(back.Load(sPath, err, sErr)) << S(sErr);
  EXPECT_EQ(back.m_servers["studio"].m_nStatus, eZmMsOnlineUnMounted);
  EXPECT_FALSE(back.Load(C(dir.File("missing.tic")), err, sErr));
  // Save creates no folders on the way. The text checked next must begin with Save's own message,
  // so nothing of the failed Load before it may remain in front.
  EXPECT_FALSE(st.Save(C(dir.File("no/such/folder/state.tic")), err, sErr));
  EXPECT_EQ(S(sErr).rfind("CZemoClient::Save(): Cannot", 0), 0u) << S(sErr);
}

// Two results that differ only in their message count as equal. The flag is what is varied here,
// and both codes keep their default.
TEST(MounterState, ReviewResultsCompareByCodeAndFlag) {
  CServersReviewResult a, b;
  a.m_sMessage = "one";
  b.m_sMessage = "two";
  EXPECT_FALSE(a != b);
  b.m_bFlag = true;
  EXPECT_TRUE(a != b);
}

// --- open handles ------------------------------------------------------------------

TEST(FileHandleSet, IdsBusyCountsAndTheSleepClose) {
  CZemoFileHandleSet set;
  // Kind 1 together with a worker index of 0 makes a handle that the sleep close further down
  // applies to. The two exceptions are later derived from it by changing one field each.
  ZemoFileHandle h;
  h.m_nKind = 1;
  h.m_wkrIndex = 0;
  h.m_descr = 5;
  h.m_sFilePath = "/a";
  // The same contents are added three times and get three ids, so a handle is known by its id
  // alone. Numbering restarts at 1 once the set is empty, which means that an id kept beyond its
  // handle can later name another one.
  EXPECT_EQ(set.Add(h), 1u);
  EXPECT_EQ(set.Add(h), 2u);
  EXPECT_EQ(set.Add(h), 3u);
  EXPECT_FALSE(set.Remove(9));
  for (uint64_t id = 1; id <= 3; id++) EXPECT_TRUE(set.Remove(id));
  EXPECT_EQ(set.Add(h), 1u) << "ids restart once the set is empty";

  ZemoFileHandle other = h;
  other.m_nKind = 0;
  const uint64_t nKind0 = set.Add(other);
  other.m_nKind = 1;
  other.m_wkrIndex = -1;
  const uint64_t nNoWorker = set.Add(other);
  ZemoFileHandle out;
  EXPECT_FALSE(set.FindFirstBusyHandle(out));
  {
    // The inner scope is the point: the holder raises the busy count of handle 1 when bound, and
    // its destructor lowers it again at the closing brace.
    CActiveFileHandleFromSet holder;
    EXPECT_TRUE(holder.AssignInSet(&set, 1));
    EXPECT_TRUE(set.FindFirstBusyHandle(out));
    EXPECT_EQ(S(out.m_sFilePath), "/a");
  }
  EXPECT_FALSE(set.FindFirstBusyHandle(out)) << "a count back at 0 no longer blocks sleep";

  ZemoMountWorker workers[2];
  // The count passed must match the array, since handles refer to workers by index. Closing for
  // sleep leaves the handles in the set and marks those it closed with m_bReopen, so their ids
  // stay valid while the mount point sleeps.
  set.CloseAllFilesForSleep(workers, 2, nullptr);
  ASSERT_TRUE(set.FindByID(1, out));
  EXPECT_TRUE(out.m_bReopen);
  ASSERT_TRUE(set.FindByID(nKind0, out));
  EXPECT_FALSE(out.m_bReopen) << "kind 0 is never closed";
  ASSERT_TRUE(set.FindByID(nNoWorker, out));
  EXPECT_FALSE(out.m_bReopen) << "a handle without a worker is never closed";
  set.RemoveAll();
  EXPECT_EQ(set.GetCount(), 0u);
}

TEST(FileHandleSet, AHolderBoundTwiceKeepsItsFirstHandle) {
  // The handles and the lock are declared outside the inner scope because the holder is given
  // their addresses and must not outlive them.
  ZemoFileHandle a, b;
  QzAutoCriticalSection cs("test");
  {
    CActiveFileHandleFromStack holder;
    holder.AssignInStack(&a, &cs);
    holder.AssignInStack(&b, &cs);  // a soft assertion: nothing changes
    // If the second binding replaced the first, the count of `a` would never be lowered again and
    // the handle would look busy for good.
    EXPECT_EQ(a.m_busyCount, 1);
    EXPECT_EQ(b.m_busyCount, 0);
  }
  EXPECT_EQ(a.m_busyCount, 0);
}

// --- running commands and activity ---------------------------------------------------

TEST(InCommand, WorkingForAMinuteAndTheDescription) {
  ZemoInCommandList list;
  EXPECT_FALSE(list.IsWorking());
  // The path is 101 characters long, one more than is shown whole. The temporary string dies with
  // this statement, so the command needs its own copy for the description made later.
  CInCommandTimeout cmd(list, "read", std::string(101, 'x').c_str(), "qztps://a/", nullptr,
                        nullptr);
  EXPECT_TRUE(list.IsWorking());
  // IsWorking goes by the time of the last command and not by what is still running: 60 seconds
  // back still counts, 61 does not.
  list.m_lastCommandTime = ZmNowSeconds() - 60;
  EXPECT_TRUE(list.IsWorking());
  list.m_lastCommandTime = ZmNowSeconds() - 61;
  EXPECT_FALSE(list.IsWorking()) << "even while the command still runs";
  EXPECT_EQ(S(cmd.SessionID()), "NULL fs");
  const std::string sLong = S(CInCommandTimeout::TimeoutDescription({&cmd}));
  // Of the 101 characters the first 50 and the last 50 are shown, so exactly one is lost to the
  // dots.
  EXPECT_EQ(sLong, "qztps://a/\r\nread " + std::string(50, 'x') + " ... " + std::string(50, 'x') +
                       " session: NULL fs\r\n");
  // A path of 100 characters is the longest shown here without shortening.
  CInCommandTimeout whole(list, "list", std::string(100, 'y').c_str(), "qztps://a/", nullptr,
                          nullptr);
  EXPECT_NE(S(CInCommandTimeout::TimeoutDescription({&whole})).find(std::string(100, 'y')),
            std::string::npos);
  EXPECT_EQ(S(CInCommandTimeout::TimeoutDescription({})), "unknown timeout error");
}

TEST(InCommand, UserActivityTable) {
  // The object remembers each user's last state, so the order of the calls matters. The answer is
  // false only at the moment when "a" turns from working to idle while "b" is working. Repeating
  // the idle call gives true again, because that is no longer a change.
  ZemoUserActivity act;
  EXPECT_TRUE(act.userActive("a", false)) << "first seen, idle";
  EXPECT_TRUE(act.userActive("a", true));
  EXPECT_TRUE(act.userActive("a", false)) << "falls idle while nobody else works";
  EXPECT_TRUE(act.userActive("a", true));
  EXPECT_TRUE(act.userActive("b", true));
  EXPECT_FALSE(act.userActive("a", false)) << "falls idle while b works";
  EXPECT_TRUE(act.userActive("a", false)) << "was idle already";
}

// --- the watch loop's decisions ---------------------------------------------------------

TEST(MountPointLoop, SleepAfterInactivityOrWhenForced) {
  TestMountPoint mp;
  // The limit is 180 seconds and belongs to the sleeping side: 179 keeps the mount point awake,
  // 180 lets it sleep.
  mp.m_lastActivity = ZmNowSeconds() - 179;
  EXPECT_FALSE(mp.DueToSleep());
  mp.m_lastActivity = ZmNowSeconds() - 180;
  EXPECT_TRUE(mp.DueToSleep());
  // With fresh activity the idle time can no longer be the reason, so only ForceSleep explains the
  // next result.
  mp.m_lastActivity = ZmNowSeconds();
  mp.ForceSleep();
  EXPECT_TRUE(mp.DueToSleep());
  ZemoFileHandle h;
  // The count is set by hand before Add, which makes the handle busy without a holder.
  h.m_busyCount = 1;
  h.m_sFilePath = "/busy";
  mp.m_fileHandles.Add(h);
  EXPECT_FALSE(mp.DueToSleep()) << "a busy handle keeps it awake";
  mp.m_fileHandles.RemoveAll();
  // An index other than 0 shows that the check looks further than the first worker.
  mp.m_workers[3].m_bBusy = true;
  EXPECT_FALSE(mp.DueToSleep()) << "a busy worker keeps it awake";
  // Released before the next check, as a busy worker would also explain its result.
  mp.m_workers[3].m_bBusy = false;
  mp.SetSleepingState(true);
  EXPECT_FALSE(mp.DueToSleep()) << "asleep already";
}

TEST(MountPointLoop, HangStatesFromRunningCommands) {
  TestMountPoint mp;
  // One running command is registered, its start is moved back instead of waiting, and the scan is
  // run. The returned state is built before the command's destructor runs, so it describes the
  // command as still running.
  auto runFor = [&](int64_t nSeconds, bool bReconnecting) {
    CInCommandTimeout cmd(mp.m_inCommands, "read", "/big.bin", mp.m_conn.m_sUrlA, nullptr,
                          nullptr);
    cmd.m_start = ZmNowSeconds() - nSeconds;
    mp.m_bReconnecting = bReconnecting;
    mp.ScanHangs();
    // The flag is reset before GetState, so the returned state shows what ScanHangs decided and
    // not the flag's present value.
    mp.m_bReconnecting = false;
    return mp.GetState(false);
  };
  ZemoMountPointState st = runFor(10, false);
  EXPECT_FALSE(st.m_bHanging);
  // 41 seconds lies past the soft limit but short of the hard one: the state hangs and also names
  // the command and its seconds. At 181 seconds the hang is a hard one and the soft text is empty.
  st = runFor(41, false);
  EXPECT_TRUE(st.m_bHanging);
  EXPECT_NE(S(st.m_sSoftHang).find("read /big.bin"), std::string::npos) << S(st.m_sSoftHang);
  EXPECT_EQ(st.m_nSoftHangSeconds, 41u);
  st = runFor(181, false);
  EXPECT_TRUE(st.m_bHanging);
  EXPECT_TRUE(st.m_sSoftHang.IsEmpty());
  st = runFor(41, true);
  EXPECT_TRUE(st.m_bHanging) << "while reconnecting 41 seconds already hang";
  EXPECT_TRUE(st.m_sSoftHang.IsEmpty());
  mp.m_softHangSeconds = 2;
  mp.m_hangSeconds = 5;
  // Three seconds fall between the lowered limits of 2 and 5, so this is a soft hang again.
  st = runFor(3, false);
  EXPECT_EQ(st.m_nSoftHangSeconds, 3u) << "lowered limits";
  // A scan that finds no long-running command has to clear the hang left by the scan before.
  st = runFor(0, false);
  EXPECT_FALSE(st.m_bHanging);
}

TEST(MountPointLoop, TheIOErrorListKeepsTheLatestHundred) {
  TestMountPoint mp;
  for (int i = 0; i < 150; i++) mp.AddIOError(TavTErr_Network, C("error " + std::to_string(i)));
  const ZemoMountPointState st = mp.GetState(false);
  // Of the errors 0 to 149 the first fifty are dropped, which leaves "error 50" in front. The size
  // must be right before front() and back() are used, so a wrong one ends the test.
  ASSERT_EQ(st.m_ioErrors.size(), 100u);
  EXPECT_EQ(S(st.m_ioErrors.front().m_sText), "error 50");
  EXPECT_EQ(S(st.m_ioErrors.back().m_sText), "error 149");
}

// --- the worker pool without a server -------------------------------------------------------

TEST(MountPointPool, TheFirstWorkerWithTheFewestHandlesIdleFirst) {
  TestMountPoint mp;
  // Worker 0 loses by its count and worker 1 by being busy, so index 2 is the first idle one with
  // the lowest count. If the pool grew beyond these eight values, the extra workers would start at
  // 0 and win instead.
  const int counts[ZEMO_NO_WORKER_FS] = {2, 1, 1, 1, 1, 1, 1, 1};
  for (int i = 0; i < ZEMO_NO_WORKER_FS; i++) mp.m_workers[i].m_stickyCounter = counts[i];
  mp.m_workers[1].m_bBusy = true;
  // The stop makes the connection fail after the worker has been picked, so the checks below can
  // see that the pick is undone.
  mp.m_callbacks.cbSetStop(true, "no connection in this test");
  int ix = -1;
  QzFileSys* pFS = nullptr;
  TavTermErr err;
  CStr sErr;
  ZemoFileHandle h;
  h.m_sFilePath = "/f";
  EXPECT_FALSE(mp.GetWorker(ix, true, &h, nullptr, pFS, err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_EQ(ix, -1);
  EXPECT_EQ(h.m_wkrIndex, -1);
  EXPECT_EQ(mp.m_workers[2].m_stickyCounter, 1) << "the descriptor taken went back";
  EXPECT_FALSE(mp.m_workers[2].m_bBusy) << "the worker went back";
  EXPECT_TRUE(mp.m_workers[2].m_descrs.m_descrs_present.IsEmpty());
  EXPECT_TRUE(mp.m_workers[1].m_bBusy);
  // The destructor waits for the unmount, so no worker may be left busy.
  mp.m_workers[1].m_bBusy = false;
}

TEST(MountPointPool, WaitingForAHangingWorkerEndsWithATimeOut) {
  TestMountPoint mp;
  mp.m_hangSeconds = 1;
  // The others hold one handle each, so worker 0 has the fewest and is picked although it is busy.
  // The count decides first, and being idle only breaks a tie.
  for (int i = 1; i < ZEMO_NO_WORKER_FS; i++) mp.m_workers[i].m_stickyCounter = 1;
  mp.m_workers[0].m_bBusy = true;  // its request hangs
  // Starting from a usable index shows that a failed pick really sets it to -1.
  int ix = 7;
  QzFileSys* pFS = nullptr;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(mp.GetWorker(ix, false, nullptr, nullptr, pFS, err, sErr));
  EXPECT_EQ(err, TavTErr_Timeout);
  EXPECT_NE(S(sErr).find("Cannot wait for worker, fs_ix=0"), std::string::npos) << S(sErr);
  EXPECT_EQ(ix, -1);
  // A waiter that gives up must leave the queue, or the worker would later be handed to a call
  // that has already returned.
  EXPECT_TRUE(mp.m_workers[0].m_waiters.empty());
  ZemoFileHandle h;
  h.m_wkrIndex = 0;
  EXPECT_FALSE(mp.GetWorkerWithIndex(h, nullptr, pFS, err, sErr));
  EXPECT_EQ(err, TavTErr_Timeout);
  // The unmount goes on past the hanging worker.
  EXPECT_TRUE(mp.WaitUnmountDrive(err, sErr));
  // The unmount succeeds and still reports the busy worker in sErr, so a text there is no sign of
  // failure.
  EXPECT_NE(S(sErr).find("Cannot run unmount (linger): "), std::string::npos) << S(sErr);
  mp.m_workers[0].m_bBusy = false;
}

TEST(MountPointPool, APickWhileShuttingDownIsAUserStop) {
  TestMountPoint mp;
  // This flag is global to the process and would affect every later test. Only EXPECT checks stand
  // before its reset, so a failed one cannot skip it.
  g_bZmShuttingDown = true;
  int ix = 0;
  QzFileSys* pFS = nullptr;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(mp.GetWorker(ix, false, nullptr, nullptr, pFS, err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_EQ(S(sErr), "stopped by user");
  EXPECT_FALSE(mp.MountDrive(false, err, sErr));
  EXPECT_EQ(S(sErr), "Not Mount because Shutting down");
  g_bZmShuttingDown = false;
}

// --- states, tasks, texts ----------------------------------------------------------------------

TEST(MountPointStates, MountProcessAndRefusals) {
  TestMountPoint mp;
  TavTermErr err;
  CStr sErr;
  mp.m_bNoMonitorLoop = true;
  ASSERT_TRUE(mp.MountDrive(false, err, sErr)) << S(sErr);
  mp.WaitAndRelease();
  EXPECT_EQ(mp.GetStatus(), eZmMsMounted);
  EXPECT_FALSE(mp.MountDrive(false, err, sErr));
  EXPECT_EQ(S(sErr), "Not Mount because not eZmMsOnlineUnMounted or eZmMsMounting");
  EXPECT_EQ(mp.GetStatus(), eZmMsMounted);
  // Within a minute of a command's start an unforced unmount is refused.
  { CInCommandTimeout cmd(mp.m_inCommands, "stat", "/", mp.m_conn.m_sUrlA, nullptr, nullptr); }
  // The old text makes it visible that the refusal clears sErr and gives no reason.
  sErr = "x";
  EXPECT_FALSE(mp.StartUnmountDrive(false, err, sErr));
  EXPECT_TRUE(sErr.IsEmpty());
  EXPECT_TRUE(mp.StartUnmountDrive(true, err, sErr));
  EXPECT_TRUE(mp.WaitUnmountDrive(err, sErr));
  EXPECT_FALSE(mp.StartUnmountDrive(true, err, sErr));
  EXPECT_EQ(S(sErr), "NOT mounted, so skip UnMount: ");

  TestMountPoint failing;
  failing.m_bMountOk = false;
  failing.m_bNoMonitorLoop = true;
  // MountDrive's success only means that the mount was started. The failure shows in the state
  // once WaitAndRelease has returned.
  ASSERT_TRUE(failing.MountDrive(false, err, sErr));
  failing.WaitAndRelease();
  const ZemoMountPointState st = failing.GetState(false);
  EXPECT_EQ(st.m_mount_status, eZmMsOnlineUnMounted) << "a mount that failed goes back to Online";
  EXPECT_EQ(S(st.m_sErr), "pretended failure");
}

TEST(MountPointStates, BackgroundTasks) {
  TestMountPoint mp;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(mp.RunBackgroundTaskAfter(ZemoMountPointBase::enMountPointBackgroundTask_Unmount,
                                         ZemoMountPointBase::enMountPointBackgroundTask_Mount,
                                         false, err, sErr));
  EXPECT_EQ(S(sErr), "ZemoMountPointBase::RunBackgroundTaskAfter failed: no task context created");
  // Unmounting a point that is not mounted still runs as a task and leaves its status at Online.
  // It also creates the task context, so the next refusal has a different reason: no
  // CheckConnection task was ever run.
  mp.RunBackgroundTask(ZemoMountPointBase::enMountPointBackgroundTask_Unmount);
  EXPECT_TRUE(mp.WaitBackgroundTask(ZemoMountPointBase::enMountPointBackgroundTask_Unmount, 60000));
  EXPECT_EQ(mp.GetStatus(), eZmMsOnlineUnMounted);
  EXPECT_FALSE(mp.RunBackgroundTaskAfter(ZemoMountPointBase::enMountPointBackgroundTask_CheckConnection,
                                         ZemoMountPointBase::enMountPointBackgroundTask_Mount,
                                         false, err, sErr));
  EXPECT_EQ(S(sErr), "ZemoMountPointBase::RunBackgroundTaskAfter failed: no previous task found");

  // Remount: the unmount task, then a mount after it.
  mp.m_bNoMonitorLoop = true;
  ASSERT_TRUE(mp.MountDrive(false, err, sErr));
  mp.WaitAndRelease();
  ASSERT_EQ(mp.GetStatus(), eZmMsMounted);
  ASSERT_TRUE(mp.StartUnmountDriveAsync(true, err, sErr));
  mp.ScheduleRemount();
  ASSERT_TRUE(mp.WaitBackgroundTask(ZemoMountPointBase::enMountPointBackgroundTask_Mount, 60000));
  // The wait above covers the mount task, and this one the mount it started, as after a direct
  // MountDrive.
  mp.WaitAndRelease();
  EXPECT_EQ(mp.GetStatus(), eZmMsMounted);
}

TEST(MountPointStates, TextsAndChecks) {
  EXPECT_EQ(S(ZmMountStatusToStr(eZmMsOffline)), "Offline");
  EXPECT_EQ(S(ZmMountStatusToStr(eZmMsOnlineUnMounted)), "Online");
  EXPECT_EQ(S(ZmMountStatusToStr(eZmMsMounted)), "Mounted");
  EXPECT_EQ(S(ZmMountStatusToStr(7)), "Unknown 7");
  const std::pair<const char*, bool> versions[] = {
      {"ZemoServer/0.5.5.0 (Linux)", true}, {"ZemoServer/1.0.0.0", true},
      {"ZemoServer/0.5.4.9", false},        {"ZemoServer/abc", false},
      {"OtherServer/0.1", true},
  };
  for (const auto& v : versions)
    EXPECT_EQ(ZemoMountPointBase::minServerVer(v.first), v.second) << v.first;
  TestMountPoint mp;
  // The prefix must end at a slash or at the end of the path, so "/Shared" is not covered by it.
  mp.m_readOnlyPrefixes.push_back("/Share");
  EXPECT_TRUE(mp.IsReadOnly("/Share/a"));
  EXPECT_TRUE(mp.IsReadOnly("/Share"));
  EXPECT_FALSE(mp.IsReadOnly("/Shared"));
  EXPECT_EQ(S(mp.GetShareInfo()), "Mount point is not connected, probably in sleep mode");
}

TEST(MountPointNames, FolderNamesOfServers) {
  // With three or more dots or just two, the last two parts are dropped, so "a.b.c.zemo" gives
  // "a.b". With a single dot only the ending goes, and a name without dots stays whole. A postfix
  // is added in brackets.
  const struct {
    const char* name;
    const char* postfix;
    const char* folder;
  } rows[] = {
      {"studio.zemo", "", "studio"},
      {"studio.4711.zemo", "", "studio"},
      {"a.b.c.zemo", "", "a.b"},
      {"studio", "", "studio"},
      {"studio.quorvane", "Quorvane", "studio (Quorvane)"},
  };
  for (const auto& r : rows) {
    CStr s;
    ZemoMountPoint::ZmGetMountFolderNameForMountPoint(r.name, false, "", "", r.postfix, s);
    EXPECT_EQ(S(s), r.folder) << r.name;
  }
  // A listed name that names no folder fails the mount point.
  for (const char* bad : {"", ".", "..", "../x.y.zemo"}) {
    ZemoMountPoint mp;
    mp.m_sName = bad;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(mp.SetMountPointName(err, sErr)) << bad;
    EXPECT_EQ(err, TavTErr_Failure) << bad;
    // The folder name is set directly to pass by SetMountPointName, so that DoMountDrive's own
    // check is tested too. An empty name is replaced by "a/b", which is no single folder.
    mp.m_sMountFolderName = bad[0] != '\0' ? bad : "a/b";
    EXPECT_FALSE(mp.DoMountDrive(err, sErr)) << bad;
    EXPECT_NE(S(sErr).find("gives no mount folder name"), std::string::npos) << S(sErr);
  }
  ZemoMountPoint self;
  self.m_bThisComputer = true;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(self.SetMountPointName(err, sErr));
  EXPECT_TRUE(self.m_sMountFolderName.IsEmpty()) << "this computer gets no mount folder";
  // A server the latest review did not list gives its mount point no name.
  ZemoMountedServer server;
  ZemoMountPoint listed;
  listed.m_sName = "studio.zemo";
  listed.m_pServer = &server;
  listed.m_sMountFolderName = "earlier";
  // An unlisted server is a network error and keeps the earlier folder name, unlike the bad names
  // above, which give a plain failure. Once it is listed again the same call replaces the name.
  server.m_bListed = false;
  EXPECT_FALSE(listed.SetMountPointName(err, sErr));
  EXPECT_EQ(err, TavTErr_Network);
  EXPECT_EQ(S(sErr),
            "Unable to set mount point name for Zemo server because it is no longer listed in "
            "Mediator.");
  EXPECT_EQ(S(listed.m_sMountFolderName), "earlier");
  server.m_bListed = true;
  EXPECT_TRUE(listed.SetMountPointName(err, sErr)) << S(sErr);
  EXPECT_EQ(S(listed.m_sMountFolderName), "studio");
}

// The mounter's global callbacks: `cbCopyProgress` goes on unless a stop
// is due by the rules of `cbShouldStop`; `ZemoResetStop` with no stop set
// changes nothing (its effect on the cache cleanup: zm-mounted-servers-test).
TEST(MountProgress, CopyProgressGoesOnUnlessAStopIsDue) {
  struct Row {
    const char* label;
    bool bStop;
    bool bHard;
    bool bIgnoring;
    bool bGoesOn;
  } rows[] = {
      {"no stop", false, false, false, true},
      {"soft stop", true, false, false, false},
      {"soft stop while ignored", true, false, true, true},
      {"hard stop while ignored", true, true, true, false},
  };
  for (const Row& r : rows) {
    // Each row gets a fresh object, as stops and the ignoring would otherwise carry over. Ignoring
    // holds back a soft stop only, and a hard one still ends the copy.
    ZemoProgress progress;
    if (r.bStop) progress.cbSetStop(r.bHard, "test stop");
    if (r.bIgnoring) progress.cbIgnoreStop();
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(progress.cbCopyProgress(4096, false, err, sErr), r.bGoesOn) << r.label;
    if (!r.bGoesOn) {
      EXPECT_EQ(err, TavTErr_UserStop) << r.label;
      EXPECT_EQ(S(sErr), "ZemoProgress: TavTErr_UserStop has been set by the user") << r.label;
    }
  }

  // With no stop set the reset changes nothing.
  ZemoResetStop();
  EXPECT_EQ(g_Zemoprogress.GetShouldStop_2(), 0);
  EXPECT_EQ(g_Zemoprogress.GetIgnoreStop(), 0);
}

}  // namespace
