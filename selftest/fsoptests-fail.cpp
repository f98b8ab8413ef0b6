// fsoptests-fail.cpp: the cache and failure tests: how the mount's cache
// behaves when its stored data on the local disk is damaged or removed,
// when the connection to the remote computer fails while files are
// written, read, resized, re-timed, listed, made, moved and deleted, and
// when disk operations are repeated under a failure-point scheme.
//
// The network failure test expects the calls it names to fail, as calls do
// while the connection to the serving computer is lost, and the others to
// succeed; what makes them fail is outside the test (in the tests of this
// folder, a fault proxy that drops the server). The first call that does
// not behave ends it with false after its report.
#include "selftest/fsoptests-internal.h"

using namespace fsoptests;

namespace {

bool Open(QzFileSys* fs, uint64_t h, const CStr& path, int mode, CStr& msg) {
  CFileInfo info;
  TavTermErr err;
  return fs->OpenFile(h, path, mode, info, err, msg);
}
bool Close(QzFileSys* fs, uint64_t h, CStr& msg) {
  TavTermErr err;
  return fs->CloseFile(h, err, msg);
}
bool Write(QzFileSys* fs, uint64_t h, uint64_t pos, const CBytes& data, CStr& msg) {
  TavTermErr err;
  return fs->WriteBufPosn(h, pos, data.GetData(), static_cast<uint32_t>(data.GetCount()), err, msg);
}
bool ReadInto(QzFileSys* fs, uint64_t h, uint64_t pos, CBytes& buf, CStr& msg) {
  TavTermErr err;
  uint32_t act = 0;
  return fs->ReadBufPosn(h, pos, buf.GetData(), static_cast<uint32_t>(buf.GetCount()), act, err,
                         msg);
}

// The checks after a failing call, on the item and its folder (texts name
// them relative to the mount folder).
struct SNetFail {
  QzFileSys* fs;
  CStr M;
  CZemoTest* ptest;
  CStr& msg;

  void NotPresent(const char* pszItem) {
    if (ptest == nullptr || !ptest->isFileCachePresent(M + pszItem)) return;
    CStr s;
    s.Format("!ptest->isFileCachePresent(path + (\"%s\"))", pszItem);
    SelfTestCheckFailed(__LINE__, s.GetRawString());
  }
  void TreeInvalid(const char* pszItem) {
    if (ptest == nullptr || !ptest->isFolderTreeCacheValid(M + pszItem)) return;
    CStr s;
    if (*pszItem == 0)
      s = "!ptest->isFolderTreeCacheValid(path)";
    else
      s.Format("!ptest->isFolderTreeCacheValid(path + (\"%s\"))", pszItem);
    SelfTestCheckFailed(__LINE__, s.GetRawString());
  }
  void TreeValid() {
    if (ptest != nullptr) FSOP_CHECK_TEXT(ptest->isFolderTreeCacheValid(M), "ptest->isFolderTreeCacheValid(path)");
  }
  // The standard checks: the big file is not cached, its folder's tree not valid.
  void Checks(bool bFolderFirst = false) {
    if (bFolderFirst) TreeInvalid("/folder1/subfolder1");
    NotPresent("/folder1/subfolder1/file3");
    if (!bFolderFirst) TreeInvalid("/folder1/subfolder1");
  }
  bool List() {
    TAV::CTavList<CFileInfo> entries;
    TavTermErr err;
    return fs->ListDir(M, false, entries, err, msg);
  }
};

bool NetFailSteps(SNetFail& t, CBytes& data) {
  QzFileSys* fs = t.fs;
  CStr& msg = t.msg;
  const CStr& M = t.M;
  CStr sIgnored;
  TavTermErr err;
  const CStr big = M + "/biggile.data", file3 = M + "/folder1/subfolder1/file3";
  CBytes readBuf;
  ZeroBytes(readBuf, SelfTestSize(157286400));
  // A write into a read-only file fails; the file can still be deleted.
  FSOP_CALL_REPORT(Open(fs, 1, big, 66, msg));
  FSOP_CALL_REPORT(fs->SetAttributes(big, QzAttr_ReadOnly, err, msg));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  FSOP_CALL_REPORT(Open(fs, 1, big, 10, msg));
  FSOP_MUST_FAIL(Write(fs, 1, 10, data, sIgnored));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  FSOP_CALL_REPORT(fs->DeleteFile(big, err, msg));
  // A lost write.
  FSOP_CALL_REPORT(Open(fs, 1, big, 66, msg));
  FSOP_CALL_REPORT(fs->SetFileLength(1, SelfTestSize(1073741824u), err, msg));
  GenerateRandomData(data, static_cast<int>(SelfTestSize(52428800)));
  FSOP_CALL_REPORT(Write(fs, 1, 0, data, msg));
  FSOP_MUST_FAIL(Write(fs, 1, SelfTestSize(104857600), data, sIgnored));
  t.NotPresent("/biggile.data");
  FSOP_CALL_REPORT(ReadInto(fs, 1, 0, readBuf, msg));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  CSelfTestTree tree;
  test_fs_fill(M, tree);
  FSOP_CALL_REPORT(test_fs_create(fs, tree, t.ptest, msg));
  SelfTestSleepMilliSec(10000);
  if (Open(fs, 1, file3, 66, sIgnored)) {
    SelfTestCheckFailed(__LINE__, "!rc");
    return false;
  }
  t.Checks();
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  SelfTestSleepMilliSec(10000);
  CBytes one;
  ZeroBytes(one, 1);
  FSOP_CALL_REPORT(Open(fs, 1, file3, 10, msg));
  FSOP_MUST_FAIL(ReadInto(fs, 1, SelfTestSize(83886080), one, sIgnored));
  t.Checks();
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  CBytes big100;
  GenerateRandomData(big100, static_cast<int>(SelfTestSize(104857600)));
  FSOP_CALL_REPORT(Open(fs, 1, file3, 66, msg));
  FSOP_MUST_FAIL(Write(fs, 1, 0, big100, sIgnored));
  t.Checks();
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  GenerateRandomData(big100, static_cast<int>(SelfTestSize(104857600)));
  FSOP_CALL_REPORT(Open(fs, 1, file3, 66, msg) && Write(fs, 1, 0, big100, msg) && Close(fs, 1, msg));
  SelfTestSleepMilliSec(10000);
  t.Checks();
  FSOP_CALL_REPORT(Open(fs, 1, file3, 66, msg));
  FSOP_MUST_FAIL(fs->SetFileLength(1, SelfTestSize(1048576), err, sIgnored));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  t.Checks();
  FSOP_CALL_REPORT(Open(fs, 1, file3, 66, msg) && Write(fs, 1, 0, big100, msg));
  FSOP_MUST_FAIL(fs->SetFileModTimeByHandle(1, 1527620300, 1527620300, err, sIgnored));
  t.Checks(true);
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  test_fs_net_fail_create(fs, file3, sIgnored);
  FSOP_MUST_FAIL(fs->SetAttributes(file3, QzAttr_ReadOnly, err, sIgnored));
  t.TreeInvalid("/folder1/subfolder1");
  SelfTestSleepSec(10);
  if (t.ptest != nullptr) t.ptest->resetFolderTreeCacheValid(M);
  t.TreeInvalid("");
  FSOP_MUST_FAIL(t.List());
  t.TreeInvalid("");
  FSOP_CALL_REPORT(t.List());
  t.TreeValid();
  FSOP_MUST_FAIL(fs->MakeFolder(M + "/failfolder", err, sIgnored));
  t.TreeInvalid("");
  FSOP_CALL_REPORT(t.List());
  t.TreeValid();
  FSOP_MUST_FAIL(fs->SetFileModTime(M + "/failfolder", 1527620300, 1527620300, err, sIgnored));
  t.TreeInvalid("");
  test_fs_net_fail_create(fs, file3, sIgnored);
  SelfTestSleepSec(10);
  FSOP_MUST_FAIL(fs->DeleteFile(file3, err, sIgnored));
  t.Checks(true);
  FSOP_MUST_FAIL(fs->DeleteFolder(M + "/failfolder", err, sIgnored));
  t.TreeInvalid("/failfolder");
  test_fs_net_fail_create(fs, M + "/folder1/subfolder1/file33", sIgnored);
  FSOP_MUST_FAIL(fs->MoveFile(M + "/folder1/subfolder1/file33", M + "/folder1/test_file3", err,
                              sIgnored));
  t.TreeInvalid("/folder1/subfolder1");
  t.TreeInvalid("/folder1");
  t.NotPresent("/folder1/subfolder1/file3");
  t.NotPresent("/folder1/test_file3");
  FSOP_MUST_FAIL(fs->MoveFolder(M + "/folder1/subfolder1", M + "/folder2/movedfolder1", err,
                                sIgnored));
  t.TreeInvalid("/folder1");
  t.TreeInvalid("/folder2");
  CFileInfo info;
  FSOP_MUST_FAIL(fs->GetInfo("/", info, err, sIgnored));
  FSOP_CALL_REPORT(fs->GetInfo("/", info, err, msg));
  return true;
}

}  // namespace

bool test_fs_net_fail_create(QzFileSys* fs, const CStr& path, CStr& msg) {
  CBytes data;
  GenerateRandomData(data, static_cast<int>(SelfTestSize(104857600)));
  FSOP_CALL_REPORT(Open(fs, 1, path, 66, msg));
  FSOP_CALL_REPORT(Write(fs, 1, 0, data, msg));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  return true;
}

bool test_fs_net_fail_flags(bool writeBehind, bool readAhead, bool mode2, QzFileSys* fs,
                            const CStr& M, const CStr& D, CZemoTest* ptest, CStr& msg) {
  if (ptest != nullptr) {
    ptest->setDiskCacheMode(mode2 ? CCacheFileSysData::diskcache_enabled_no_over
                                  : CCacheFileSysData::diskcache_no_storage);
    ptest->disableWriteBehind(!writeBehind);
    ptest->disableReadAhead(!readAhead);
  }
  CBytes data;
  GenerateRandomData(data, static_cast<int>(SelfTestSize(52428800)));
  TAV::CTavAutoPtr<QzFileSys> direct(NewDirectFs(msg));
  if (!direct) return false;
  if (D.IsEmpty()) {
    msg = "empty path";
    return false;
  }
  FSOP_CALL_REPORT(RemakeFolder(direct, D, msg));
  SNetFail t{fs, M, ptest, msg};
  return NetFailSteps(t, data);
}

bool test_fs_net_fail(QzFileSys* fs, const CStr& M, const CStr& D, CZemoTest* ptest, CStr& msg) {
  test_fs_net_fail_flags(false, false, true, fs, M, D, ptest, msg);
  test_fs_net_fail_flags(true, true, true, fs, M, D, ptest, msg);
  return true;
}

bool test_broken_cache(const QzConnectInfo&, QzFileSys* fs, const CStr& path, const CStr& S,
                       CZemoTest* ptest, CStr& msg) {
  CBytes data;
  GenerateRandomData(data, static_cast<int>(SelfTestSize(104857600)));
  SetMode2(ptest);
  TAV::CTavAutoPtr<QzFileSys> direct(NewDirectFs(msg));
  FSOP_CALL_REPORT(direct);
  TavTermErr err;
  CBytes back;
  ZeroBytes(back, data.GetCount());
  const CStr path1 = path + "1";
  auto cached = [&](const CStr& p) { return ptest == nullptr || ptest->isFileCachedCompletly(p); };
  FSOP_CALL_REPORT(Open(fs, 1, path, 1602, msg) && Write(fs, 1, 0, data, msg) && Close(fs, 1, msg));
  FSOP_CHECK_TEXT(cached(path), "ptest->isFileCachedCompletly(path)");
  SelfTestSleepSec(10);
  FSOP_CALL_REPORT(direct->SetFileLengthByName(S + "/slice_0.dat", SelfTestSize(10485760), 0, err, msg));
  FSOP_CALL_REPORT(Open(fs, 1, path, 1546, msg));
  FSOP_CHECK_TEXT(!cached(path), "!ptest->isFileCachedCompletly(path)");
  FSOP_CALL_REPORT(ReadInto(fs, 1, 0, back, msg));
  FSOP_CHECK_TEXT(cached(path), "ptest->isFileCachedCompletly(path)");
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  SelfTestSleepSec(10);
  FSOP_CALL_REPORT(direct->DeleteFile(S + ".table", err, msg));
  FSOP_CALL_REPORT(Open(fs, 1, path, 1546, msg));
  FSOP_CHECK_TEXT(!cached(path), "!ptest->isFileCachedCompletly(path)");
  FSOP_CALL_REPORT(ReadInto(fs, 1, 0, back, msg));
  FSOP_CHECK_TEXT(cached(path), "ptest->isFileCachedCompletly(path)");
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  CBytes first;
  first.Copy(data);
  first.SetCount(SelfTestSize(10485760));
  FSOP_CALL_REPORT(Open(fs, 1, path1, 1602, msg) && Write(fs, 1, 0, first, msg) && Close(fs, 1, msg));
  FSOP_CHECK_TEXT(cached(path1), "ptest->isFileCachedCompletly(path + \"1\")");
  SelfTestSleepSec(10);
  FSOP_CALL_REPORT(direct->SetFileLengthByName(S + "1", SelfTestSize(5242880), 0, err, msg));
  FSOP_CALL_REPORT(Open(fs, 1, path1, 1546, msg) && ReadInto(fs, 1, 0, back, msg));
  FSOP_CHECK_TEXT(cached(path1), "ptest->isFileCachedCompletly(path + \"1\")");
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  SelfTestSleepSec(10);
  FSOP_CALL_REPORT(direct->DeleteFile(S + "1", err, msg));
  FSOP_CALL_REPORT(Open(fs, 1, path1, 1546, msg) && ReadInto(fs, 1, 0, back, msg));
  FSOP_CHECK_TEXT(cached(path1), "ptest->isFileCachedCompletly(path + \"1\")");
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  return true;
}

// --- repeated disk operations --------------------------------------------------------

void fail_merge(CSelfTestFlags& a, CSelfTestFlags& b) {
  if (a.IsEmpty()) {
    a.SetCount(b.GetCount());
    for (size_t i = 0; i < a.GetCount(); i++) a[i] = 0;
  }
  for (size_t i = 0; i < a.GetCount(); i++)
    if (a[i] == 0) a[i] = b[i] != 0 ? 1 : 0;  // b[i] raises beyond b's count
}

bool test_failed_disk_write(int, CSelfTestFlags&, QzFileSys* fs, const CStr& path, int size) {
  CBytes data;
  GenerateRandomData(data, size);
  CStr msg;
  if (!Open(fs, 1, path, 66, msg) || !Write(fs, 1, 0, data, msg)) return false;
  if (!Close(fs, 1, msg)) {
    SelfTestCheckFailed(__LINE__, "false");
    return false;
  }
  return true;
}

bool test_failed_disk_read(int, CSelfTestFlags&, QzFileSys* fs, const CStr& path, int size) {
  CBytes data, back;
  GenerateRandomData(data, size);
  ZeroBytes(back, data.GetCount());
  CStr msg;
  if (!Open(fs, 1, path, 66, msg)) {
    SelfTestCheckFailed(__LINE__, "false");
    return false;
  }
  if (!Write(fs, 1, 0, data, msg)) {
    FSOP_FALSE();
    return false;
  }
  if (!Close(fs, 1, msg)) {
    SelfTestCheckFailed(__LINE__, "false");
    return false;
  }
  if (!Open(fs, 1, path, 10, msg) || !ReadInto(fs, 1, 0, back, msg)) return false;
  if (!Close(fs, 1, msg)) {
    SelfTestCheckFailed(__LINE__, "false");
    return false;
  }
  return true;
}

bool test_failed_disk(SelfTestDiskOp op, const QzConnectInfo&, QzFileSys* fs, const CStr& path,
                      int size, const CStr&, CZemoTest*, CStr&, CSelfTestFlags& result) {
  CSelfTestFlags a1, a2, a3, failes;
  op(-1, a1, fs, path, size);
  op(-1, a2, fs, path, size);
  op(-1, a3, fs, path, size);
  fail_merge(a1, a2);
  fail_merge(a1, a3);
  for (int pass = 0; pass < 10; pass++)
    for (size_t i = 0; i < a1.GetCount(); i++) {
      if (a1[i] == 0) continue;
      CSelfTestFlags flags;
      op(static_cast<int>(i), flags, fs, path, size);
      fail_merge(failes, flags);
    }
  for (size_t i = 0; i < a1.GetCount(); i++)
    if (a1[i] != 0) FSOP_CHECK(i < failes.GetCount() && failes[i]);
  fail_merge(result, failes);
  return true;
}

bool test_failed_disk(const QzConnectInfo& conn, QzFileSys* fs, const CStr& path, const CStr& unused,
                      CZemoTest* ptest, CStr& msg) {
  SetMode2(ptest);
  CSelfTestFlags flags;
  const int nBig = static_cast<int>(SelfTestSize(104857600));
  test_failed_disk(test_failed_disk_write, conn, fs, path, nBig, unused, ptest, msg, flags);
  test_failed_disk(test_failed_disk_read, conn, fs, path, nBig, unused, ptest, msg, flags);
  test_failed_disk(test_failed_disk_read, conn, fs, path, 100, unused, ptest, msg, flags);
  test_failed_disk(test_failed_disk_write, conn, fs, path, 100, unused, ptest, msg, flags);
  return true;
}
