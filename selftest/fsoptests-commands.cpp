// fsoptests-commands.cpp: the file-system command tests: the naming
// commands of a mounted volume (make folder, create, write, move, delete,
// links), each followed by a comparison of the item as the mount shows it
// with the same item on the serving disk (size, times, attributes); files
// that stay open while they are moved or deleted; a folder's modification
// time after each change inside it; and a file whose permissions change
// behind the mount.
#include "backends/cache/cache-defs.h"
#include "backends/qzsp/qzsp-file-sys.h"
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
bool Write(QzFileSys* fs, uint64_t h, uint64_t pos, const void* p, size_t n, CStr& msg) {
  TavTermErr err;
  return fs->WriteBufPosn(h, pos, static_cast<const uint8_t*>(p), static_cast<uint32_t>(n), err,
                          msg);
}
// One byte less than the buffer is requested and the buffer is zeroed first, so the text ends in a
// zero even when 1023 bytes were read or none. The strcmp calls of the open-file test rest on
// this.
bool ReadText(QzFileSys* fs, uint64_t h, uint8_t (&buffer)[1024], uint32_t& act, CStr& msg) {
  TavTermErr err;
  memset(buffer, 0, sizeof buffer);
  act = 0;
  return fs->ReadBufPosn(h, 0, buffer, sizeof buffer - 1, act, err, msg);
}

// Compares an item and the folder that holds it, on both sides.
bool SameWithFolder(QzFileSys* fs, QzFileSys* direct, const CStr& m, const CStr& d, bool mustExist,
                    CStr& msg) {
  FSOP_CALL(test_fs_info_same(fs, direct, m, d, mustExist, msg));
  CStr mFolder, mItem, dFolder, dItem;
  itemAndFolderFromPath(m, mFolder, mItem);
  itemAndFolderFromPath(d, dFolder, dItem);
  // The folder must exist even where the item may be missing: after a delete the parent is still
  // there, and its times have to agree on both sides.
  return test_fs_info_same(fs, direct, mFolder, dFolder, true, msg);
}

}  // namespace

// The result tells whether both lookups went as required. Differing fields are reported by the
// checks at the end, and the function still returns true. With `mustExist` false a not-found
// answer is accepted from either side, while other errors fail.
bool test_fs_info_same(QzFileSys* fsA, QzFileSys* fsB, const CStr& pathA, const CStr& pathB,
                       bool mustExist, CStr& msg) {
  CFileInfo info1, info2;
  TavTermErr err;
  if (!fsA->GetInfo(pathA, info1, err, msg)) {
    if (mustExist || err != TavTerr_NotFound) {
      FSOP_FALSE();
      return false;
    }
    // An emptied record stands for a missing item, so two missing items compare equal.
    info1.Empty();
  }
  // The first lookup may have left not-found in `err`. Resetting it keeps that old code from
  // excusing a failure of the second lookup.
  err = TavTErr_None;
  if (!fsB->GetInfo(pathB, info2, err, msg)) {
    if (mustExist || err != TavTerr_NotFound) {
      FSOP_FALSE();
      return false;
    }
    info2.Empty();
  }
  msg.Empty();
  FSOP_CHECK_TEXT(info1.size == info2.size, "info1.m_cbSize == info2.m_cbSize");
  FSOP_CHECK_TEXT(info1.tMod_s == info2.tMod_s, "info1.m_tMod_s == info2.m_tMod_s");
  FSOP_CHECK_TEXT(info1.tCre_s == info2.tCre_s, "info1.m_tCre_s == info2.m_tCre_s");
  FSOP_CHECK_TEXT(info1.dwBitAttrs == info2.dwBitAttrs, "info1.m_dwBitAttrs == info2.m_dwBitAttrs");
  return true;
}

// Create and delete are separate flags, so an item can be made in one call, moved, and deleted
// under its new name in a later one. Creating a file sleeps 12 seconds in all, a delete alone 3.
bool test_fs_test_object(bool link, bool create, bool del, QzFileSys* fs, QzFileSys* direct,
                         const CStr& m, const CStr& d, CStr& msg) {
  TavTermErr err;
  if (create) {
    SelfTestSleepSec(3);
    if (link) {
      FSOP_CALL_REPORT(fs->CreateLink(m, "c:/Windows/notepad.exe", err, msg));
    } else {
      FSOP_CALL(Open(fs, 1, m, 5, msg));
      FSOP_CALL(Close(fs, 1, msg));
    }
    FSOP_CALL(SameWithFolder(fs, direct, m, d, true, msg));
    if (!link) {
      SelfTestSleepSec(3);
      FSOP_CALL(Open(fs, 1, m, 9, msg));
      FSOP_CALL(Write(fs, 1, 0, "123", 3, msg));
      FSOP_CALL(Close(fs, 1, msg));
      FSOP_CALL(SameWithFolder(fs, direct, m, d, true, msg));
      SelfTestSleepSec(3);
      FSOP_CALL(Open(fs, 1, m, 9, msg));
      // Starts on the last of the three bytes already written and ends at byte 5, so "123" becomes
      // "12123" and the size has to grow from 3 to 5 on both sides.
      FSOP_CALL(Write(fs, 1, 2, "123", 3, msg));
      FSOP_CALL(Close(fs, 1, msg));
    }
    FSOP_CALL(SameWithFolder(fs, direct, m, d, true, msg));
  }
  SelfTestSleepSec(3);
  if (del) {
    if (link)
      FSOP_CALL_REPORT(fs->DeleteLink(m, err, msg));
    else
      FSOP_CALL_REPORT(fs->DeleteFile(m, err, msg));
    FSOP_CALL(SameWithFolder(fs, direct, m, d, false, msg));
  }
  return true;
}

namespace {

// The command test's items below "T" (mount) and "TD" (direct).
struct SCommandRun {
  // Both file systems are borrowed and `msg` is a reference, so a run must not outlive the test
  // that set it up. The item "" means the test folder itself.
  QzFileSys* fs;
  QzFileSys* direct;
  CStr T, TD;
  CStr& msg;

  bool Object(const char* pszItem, bool create, bool del) {
    return test_fs_test_object(false, create, del, fs, direct, T + pszItem, TD + pszItem, msg);
  }
  bool Same(const char* pszItem, bool mustExist = true) {
    return test_fs_info_same(fs, direct, T + pszItem, TD + pszItem, mustExist, msg);
  }
  bool Make(const char* pszItem) {
    TavTermErr err;
    if (fs->MakeFolder(T + pszItem, err, msg)) return true;
    FSOP_FALSE();
    return false;
  }
  bool MoveFile(const char* pszFrom, const char* pszTo) {
    TavTermErr err;
    if (fs->MoveFile(T + pszFrom, T + pszTo, err, msg)) return true;
    FSOP_FALSE();
    return false;
  }
  bool MoveFolder(const char* pszFrom, const char* pszTo) {
    TavTermErr err;
    if (fs->MoveFolder(T + pszFrom, T + pszTo, err, msg)) return true;
    FSOP_FALSE();
    return false;
  }
  bool DeleteFolder(const CStr& sPath) {
    TavTermErr err;
    if (fs->DeleteFolder(sPath, err, msg)) return true;
    FSOP_FALSE();
    return false;
  }
  // Several objects with the same flags.
  bool Objects(std::initializer_list<const char*> items, bool create, bool del) {
    for (const char* p : items) FSOP_CALL(Object(p, create, del));
    return true;
  }
  bool Sames(std::initializer_list<const char*> items) {
    for (const char* p : items) FSOP_CALL(Same(p));
    return true;
  }
};

// Starts a test that needs the direct side: the direct file system, an
// emptied and remade direct folder. Null on failure, with `msg` set.
QzFileSys* StartDirect(const CStr& directFolder, CStr& msg) {
  TAV::CTavAutoPtr<QzFileSys> direct(NewDirectFs(msg));
  if (!direct) return nullptr;
  // Must stay ahead of RemakeFolder, which deletes the given folder with all its content.
  if (directFolder.IsEmpty()) {
    msg = "empty path";
    return nullptr;
  }
  if (!RemakeFolder(direct, directFolder, msg)) {
    FSOP_FALSE();
    return nullptr;
  }
  // Until here an early return frees the file system through the auto pointer; Detach makes the
  // caller its owner.
  return direct.Detach();
}

// The steps form one chain: each group expects the tree that the group before it left, so a step
// can't be dropped or moved alone. The commands go through the mount, and the direct side serves
// for comparison.
bool CommandSteps(SCommandRun& r, const CStr& M, const CStr& D, const CStr& S, const CStr& SD) {
  CStr& msg = r.msg;
  FSOP_CALL(test_fs_info_same(r.fs, r.direct, M, D, true, msg));
  FSOP_CALL(r.Make(""));
  SelfTestSleepSec(3);
  FSOP_CALL(test_fs_info_same(r.fs, r.direct, M, D, true, msg) && r.Same(""));
  FSOP_CALL(r.Make("/subtest"));
  SelfTestSleepSec(3);
  FSOP_CALL(r.Same("") && test_fs_info_same(r.fs, r.direct, S, SD, true, msg));
  FSOP_CALL(r.Object("/file1", true, true) && r.Objects({"/file1", "/file2", "/file3"}, true, false));
  FSOP_CALL(r.MoveFile("/file1", "/r_file1"));
  FSOP_CALL(r.Same("") && r.Same("/r_file1") && r.Same("/file1", false));
  FSOP_CALL(r.Objects({"/r_file1", "/file2", "/file3"}, false, true));
  FSOP_CALL(r.Objects({"/file1", "/file2", "/file3"}, true, false));
  FSOP_CALL(r.MoveFile("/file1", "/subtest/r_file1"));
  FSOP_CALL(r.Same("/file1", false) && r.Sames({"", "/subtest", "/subtest/r_file1"}));
  FSOP_CALL(r.Objects({"/subtest/r_file1", "/file2", "/file3"}, false, true));
  FSOP_CALL(r.Objects({"/subtest/file1", "/subtest/file2", "/subtest/file3"}, true, false));
  FSOP_CALL(r.MoveFolder("/subtest", "/r_subtest"));
  // The folder moved with three files inside. They are looked up by their new paths without having
  // been touched since, so an entry still kept under the old path would show.
  FSOP_CALL(r.Sames({"", "/r_subtest"}) && r.Same("/subtest", false) &&
            r.Sames({"/r_subtest/file1", "/r_subtest/file2", "/r_subtest/file3"}));
  FSOP_CALL(r.Objects({"/r_subtest/file1", "/r_subtest/file2", "/r_subtest/file3"}, false, true));
  FSOP_CALL(r.MoveFolder("/r_subtest", "/subtest"));
  FSOP_CALL(r.Sames({"", "/subtest"}) && r.Same("/r_subtest", false));
  FSOP_CALL(r.Objects({"/subtest/file1", "/subtest/file2", "/subtest/file3"}, true, false));
  FSOP_CALL(r.Make("/new_subtest") && r.MoveFolder("/subtest", "/new_subtest/subtest"));
  FSOP_CALL(r.Sames({"", "/new_subtest", "/new_subtest/subtest", "/new_subtest/subtest/file1",
                     "/new_subtest/subtest/file2", "/new_subtest/subtest/file3"}));
  FSOP_CALL(r.Objects({"/new_subtest/subtest/file1", "/new_subtest/subtest/file2",
                       "/new_subtest/subtest/file3"},
                      false, true));
  FSOP_CALL(r.MoveFolder("/new_subtest/subtest", "/subtest"));
  FSOP_CALL(r.Sames({"/new_subtest", "/subtest", ""}));
  FSOP_CALL(r.DeleteFolder(r.T + "/new_subtest") && r.DeleteFolder(S));
  SelfTestSleepSec(3);
  FSOP_CALL(r.Same("") && test_fs_info_same(r.fs, r.direct, S, SD, false, msg));
  FSOP_CALL(r.DeleteFolder(r.T));
  SelfTestSleepSec(3);
  FSOP_CALL(r.Same("", false));
  // Here the parent is gone as well. Both sides must answer not-found for a path below a missing
  // folder; another error fails the test.
  return test_fs_info_same(r.fs, r.direct, S, SD, false, msg);
}

}  // namespace

// `D` is emptied and remade on the serving disk, so it must hold nothing worth keeping. `M` is
// expected to be the mount's view of it, since nothing here creates `M`.
bool test_fs_commands(QzFileSys* fs, const CStr& M, const CStr& D, uint32_t, CZemoTest* ptest,
                      CStr& msg) {
  SetMode2(ptest);
  TAV::CTavAutoPtr<QzFileSys> direct(StartDirect(D, msg));
  if (!direct) return false;
  SCommandRun run{fs, direct, M + "/test", D + "/test", msg};
  return CommandSteps(run, M, D, M + "/test/subtest", D + "/test/subtest");
}

bool test_opened_file(QzFileSys* fs, const CStr& M, const CStr& D, uint32_t, CZemoTest* ptest,
                      CStr& msg) {
  SetMode2(ptest);
  TAV::CTavAutoPtr<QzFileSys> direct(StartDirect(D, msg));
  if (!direct) return false;
  const CStr src = M + "/srcfile.txt", dst = M + "/dstfile.txt";
  TavTermErr err;
  uint8_t buffer[1024];
  uint32_t act_len = 0;
  FSOP_CALL_REPORT(Open(fs, 1, src, 66, msg) && Write(fs, 1, 0, "src", 4, msg));
  FSOP_CALL_REPORT(Open(fs, 2, dst, 66, msg) && Write(fs, 2, 0, "dst", 4, msg));
  // The target exists and is open. Handle 1 must follow its file to the new name, and handle 2
  // must keep reading the replaced file.
  FSOP_CALL_REPORT(fs->MoveFile(src, dst, err, msg));
  FSOP_CALL_REPORT(ReadText(fs, 1, buffer, act_len, msg));
  FSOP_CHECK(0 == strcmp((char*)buffer, "src"));
  FSOP_CALL_REPORT(ReadText(fs, 2, buffer, act_len, msg));
  FSOP_CHECK(0 == strcmp((char*)buffer, "dst"));
  // The move freed the name `src`, so handle 3 gets a new file. Moving that to `dst` replaces the
  // file which handle 1 still holds open.
  FSOP_CALL_REPORT(Open(fs, 3, src, 66, msg) && Write(fs, 3, 0, "123", 4, msg));
  FSOP_CALL_REPORT(fs->MoveFile(src, dst, err, msg));
  FSOP_CALL_REPORT(ReadText(fs, 3, buffer, act_len, msg));
  FSOP_CHECK(0 == strcmp((char*)buffer, "123"));
  FSOP_CALL_REPORT(Close(fs, 1, msg) && Close(fs, 2, msg) && Close(fs, 3, msg));
  FSOP_CALL_REPORT(Open(fs, 1, src, 66, msg) && Write(fs, 1, 0, "123", 4, msg));
  FSOP_CALL_REPORT(fs->DeleteFile(src, err, msg));
  CFileInfo info;
  TavTermErr eErr;
  CStr sIgnored;
  const bool rc = fs->GetInfo(src, info, eErr, sIgnored);
  FSOP_CHECK(!rc);
  FSOP_CHECK(eErr == TavTerr_NotFound);
  FSOP_CALL_REPORT(ReadText(fs, 1, buffer, act_len, msg));
  // The buffer was zeroed, so the text comparison alone would pass with three bytes read. The
  // count shows that the fourth byte, the closing zero, was stored too.
  FSOP_CHECK(act_len == 4);
  FSOP_CHECK(0 == strcmp((char*)buffer, "123"));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  return true;
}

namespace {

// The steps depend on one another: 2 deletes what 1 made, 3 renames what 0 made, and 4 deletes
// that under its new name. The caller stops at 5, so `default` stands for step 4.
bool ChangeInFolder(QzFileSys* fs, const CStr& F, int nStep, CStr& msg) {
  TavTermErr err;
  switch (nStep) {
    case 0:
      return Open(fs, 1, F + "/file1", 66, msg) && Close(fs, 1, msg);
    case 1:
      return Open(fs, 1, F + "/file2", 66, msg) && Close(fs, 1, msg);
    case 2:
      return fs->DeleteFile(F + "/file2", err, msg);
    case 3:
      return fs->MoveFile(F + "/file1", F + "/file1_altered", err, msg);
    default:
      return fs->DeleteFile(F + "/file1_altered", err, msg);
  }
}

}  // namespace

bool test_fs_dir_mod_time(QzFileSys* fs, const CStr& F, CCacheFileSysDiagnose& diagnose,
                          CStr& msg) {
  FSOP_CALL_REPORT(RemakeFolder(fs, F, msg));
  TavTermErr err;
  for (int nStep = 0;; nStep++) {
    CStr sStep;
    sStep.Format("Step: %d", nStep);
    diagnose.setInfoText(sStep);
    uint32_t tMod = 0, tCre = 0, tMod2 = 0, tCre2 = 0;
    FSOP_CALL_REPORT(fs->GetFileModTime(F, tMod, tCre, err, msg));
    // Without this wait the change could fall into the same second as the folder's last one, and
    // its time could rightly look unchanged.
    SelfTestSleepSec(1);
    if (nStep == 5) return true;
    FSOP_CALL_REPORT(ChangeInFolder(fs, F, nStep, msg));
    FSOP_CALL_REPORT(fs->GetFolderModTime(F, tMod2, tCre2, err, msg));
    if (tMod2 == tMod) {
      msg.Format("the folder's time did not change at step %d", nStep);
      FSOP_FALSE();
      return false;
    }
  }
}

bool test_fs_linux(const QzConnectInfo& conn, QzFileSys* fs, const CStr& P, CZemoTest* ptest,
                   CStr& msg) {
  SetMode2(ptest);
  const CStr file = P + "/testfile1";
  CBytes buf;
  GenerateRandomData(buf, static_cast<int>(SelfTestSize(104857600)));
  QzspFileSys qzsp;
  QzFolderCoords coords;
  coords.conn = conn;
  TavTermErr err;
  FSOP_CALL_REPORT(qzsp.ConnectFS(coords, nullptr, err, msg));
  CStr sIgnored;
  // An earlier run may have left no file, or one that still carries the attributes set below. They
  // are therefore reset before the delete, and neither result is checked.
  qzsp.SetAttributes(file, 0x900001FF, err, sIgnored);
  qzsp.DeleteFile(file, err, sIgnored);
  // The first write is capped at 52428900 bytes. The second starts at 100 and brings the whole
  // buffer, so it replaces all but the first 100 bytes and the file ends 100 bytes longer than the
  // buffer.
  const uint32_t nFirst = buf.GetCount() > 52428900 ? 52428900 : static_cast<uint32_t>(buf.GetCount());
  // Handle 1 is opened before the attributes change. Its writes must still succeed afterwards,
  // while a new open of the same file is expected to fail.
  FSOP_CALL_REPORT(Open(fs, 1, file, 1602, msg));
  FSOP_CALL_REPORT(fs->SetAttributes(file, 0x10000000, err, msg));
  FSOP_CALL_REPORT(qzsp.SetAttributes(file, 0x90000080, err, msg));
  FSOP_CALL_REPORT(Write(fs, 1, 0, buf.GetData(), nFirst, msg));
  SelfTestSleepSec(1);
  FSOP_MUST_FAIL(Open(fs, 2, file, 1546, sIgnored));
  FSOP_CALL_REPORT(Write(fs, 1, 100, buf.GetData(), buf.GetCount(), msg));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  SelfTestSleepSec(10);
  FSOP_CALL_REPORT(Close(fs, 2, msg));
  SelfTestSleepSec(10);
  // Needed before the file is opened again, since a new open was expected to fail under the other
  // attributes.
  FSOP_CALL_REPORT(qzsp.SetAttributes(file, 0x900001FF, err, msg));
  CBytes back;
  ZeroBytes(back, buf.GetCount());
  uint32_t act = 0;
  FSOP_CALL_REPORT(Open(fs, 1, file, 1602, msg));
  FSOP_CALL_REPORT(fs->ReadBufPosn(1, 0, back.GetData(), static_cast<uint32_t>(back.GetCount()),
                                   act, err, msg));
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  // test_eof opens handle 1 on the same path, so that handle has to be closed by now.
  bool rc = test_eof(fs, file, SelfTestSize(1048576), 200, ptest, msg);
  FSOP_CHECK(rc);
  rc = test_eof(fs, file, SelfTestSize(52428800), 200, ptest, msg);
  FSOP_CHECK(rc);
  return true;
}
