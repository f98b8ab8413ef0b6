// fsoptests-tree.cpp: the item tree tests: a small standard tree of
// folders and files with random content, made in a folder of the mounted
// volume, then moved, deleted and re-timed (some items while they are
// open), and every item checked: its kind, its content read back in full,
// its times and what the mount's cache holds for it.
#include "selftest/fsoptests-internal.h"

using namespace fsoptests;

SCreateTests::SCreateTests(const CStr& path, uint32_t size) : m_path(path), m_size(size) {
  if (size != kSelfTestFolder) GenerateRandomData(m_data, static_cast<int>(size));
}

SCreateTests::SCreateTests(const CStr& path, const CBytes& data)
    : m_path(path), m_size(static_cast<uint32_t>(data.GetCount())) {
  m_data.Copy(data);
}

SCreateTests::SCreateTests(const SCreateTests& other) { *this = other; }

SCreateTests& SCreateTests::operator=(const SCreateTests& other) {
  if (this == &other) return *this;
  m_path = other.m_path;
  m_size = other.m_size;
  m_data.Copy(other.m_data);
  m_dwModTime = other.m_dwModTime;
  m_dwCreTime = other.m_dwCreTime;
  return *this;
}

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
bool ReadOne(QzFileSys* fs, uint64_t h, uint32_t& act_len, CStr& msg) {
  uint8_t b = 0;
  TavTermErr err;
  act_len = 0;
  return fs->ReadBufPosn(h, 0, &b, 1, act_len, err, msg);
}
// "Cached", asked a second time before it is reported.
void CheckCachedTwice(CZemoTest* ptest, const CStr& path) {
  if (ptest == nullptr || ptest->isFileCachedCompletly(path)) return;
  FSOP_CHECK_TEXT(ptest->isFileCachedCompletly(path), "ptest->isFileCachedCompletly(create.m_path)");
}
void Append(CSelfTestTree& tree, const SCreateTests& item) { tree[tree.Add()] = item; }

// The expected tree after files or folders moved: folders, then the three
// top files and the three moved ones with the data of the standard tree.
void ExpectedTree(const CStr& R, const CSelfTestTree& std, std::initializer_list<const char*> folders,
                  const char* pszMovedFolder, CSelfTestTree& out) {
  for (const char* p : folders) Append(out, SCreateTests(R + p, kSelfTestFolder));
  const char* top[] = {"/file1", "/file2", "/file3"};
  for (int i = 0; i < 3; i++) Append(out, SCreateTests(R + top[i], std[4 + i].m_data));
  for (int i = 0; i < 3; i++)
    Append(out, SCreateTests(R + pszMovedFolder + top[i], std[7 + i].m_data));
}

}  // namespace

void test_fs_fill(const CStr& R, CSelfTestTree& tree) {
  static const struct {
    const char* pszPath;
    uint32_t nSize;
  } kItems[] = {
      {"/folder1", kSelfTestFolder},
      {"/folder2", kSelfTestFolder},
      {"/folder1/subfolder1", kSelfTestFolder},
      {"/folder1/subfolder2", kSelfTestFolder},
      {"/file1", 100},
      {"/file2", 130972},
      {"/file3", 104857600},
      {"/folder1/subfolder1/file1", 100},
      {"/folder1/subfolder1/file2", 130972},
      {"/folder1/subfolder1/file3", 104857600},
  };
  for (const auto& item : kItems) {
    const uint32_t n = item.nSize == kSelfTestFolder ? kSelfTestFolder : SelfTestSize(item.nSize);
    Append(tree, SCreateTests(R + item.pszPath, n));
  }
}

bool test_fs_create(QzFileSys* fs, CSelfTestTree& tree, CZemoTest* ptest, CStr& msg) {
  TavTermErr err;
  for (size_t i = 0; i < tree.GetCount(); i++) {
    SCreateTests& create = tree[i];
    if (create.IsFolder()) {
      FSOP_CALL_REPORT(fs->MakeFolder(create.m_path, err, msg));
      continue;
    }
    FSOP_CALL_REPORT(Open(fs, 1, create.m_path, 66, msg));
    FSOP_CALL_REPORT(fs->WriteBufPosn(1, 0, create.m_data.GetData(), create.m_size, err, msg));
    if (ptest != nullptr)
      FSOP_CHECK_TEXT(ptest->isFileCachedCompletly(create.m_path),
                      "ptest->isFileCachedCompletly(create.m_path)");
    FSOP_CALL_REPORT(Close(fs, 1, msg));
    FSOP_CALL_REPORT(Open(fs, 1, create.m_path, 10, msg));
    uint32_t act_len = 0;
    FSOP_CALL_REPORT(ReadOne(fs, 1, act_len, msg));
    FSOP_CHECK(act_len == 1);
    CheckCachedTwice(ptest, create.m_path);
    FSOP_CALL_REPORT(Close(fs, 1, msg));
  }
  return true;
}

bool test_fs_check(QzFileSys* fs, CSelfTestTree& tree, CZemoTest* ptest, CStr& msg) {
  TavTermErr err;
  for (size_t i = 0; i < tree.GetCount(); i++) {
    SCreateTests& create = tree[i];
    if (create.m_dwModTime != kSelfTestNoTime) {
      uint32_t dwModTime = 0, dwCreTime = 0;
      const bool ok = create.IsFolder()
                          ? fs->GetFolderModTime(create.m_path, dwModTime, dwCreTime, err, msg)
                          : fs->GetFileModTime(create.m_path, dwModTime, dwCreTime, err, msg);
      if (!ok) return false;
      FSOP_CHECK(dwModTime == create.m_dwModTime);
      FSOP_CHECK(dwCreTime == create.m_dwCreTime);
      create.m_dwModTime = create.m_dwCreTime = kSelfTestNoTime;
    }
    if (create.IsFolder()) {
      CFileInfo info;
      if (!fs->GetInfo(create.m_path, info, err, msg)) return false;
      if (!info.IsFolderNotLink()) {
        msg = create.m_path + ": not a folder";
        return false;
      }
      continue;
    }
    if (!Open(fs, 1, create.m_path, 10, msg)) return false;
    CheckCachedTwice(ptest, create.m_path);
    uint32_t act_len = 0;
    if (!ReadOne(fs, 1, act_len, msg)) return false;
    FSOP_CHECK(act_len == 1);
    if (ptest != nullptr)
      FSOP_CHECK_TEXT(ptest->isFileCachedCompletly(create.m_path),
                      "ptest->isFileCachedCompletly(create.m_path)");
    CBytes test;
    ZeroBytes(test, 2 * size_t{create.m_size});
    if (!fs->ReadBufPosn(1, 0, test.GetData(), 2 * create.m_size, act_len, err, msg)) return false;
    CheckCachedTwice(ptest, create.m_path);
    FSOP_CHECK(act_len == create.m_size);
    FSOP_CHECK(0 == memcmp(&create.m_data[0], &test[0], create.m_size));
    if (!Close(fs, 1, msg)) return false;
  }
  return true;
}

bool test_fs_delete(QzFileSys* fs, CSelfTestTree& tree, CZemoTest*, CStr& msg) {
  TavTermErr err;
  for (size_t i = tree.GetCount(); i-- > 0;) {
    const SCreateTests& item = tree[i];
    if (!(item.IsFolder() ? fs->DeleteFolder(item.m_path, err, msg)
                          : fs->DeleteFile(item.m_path, err, msg)))
      return false;
  }
  return true;
}

namespace {

// The start of the move, delete and attribute tests: the direct side made
// empty. False with "empty path" for an empty direct folder.
bool StartTree(const CStr& D, TAV::CTavAutoPtr<QzFileSys>& direct, CStr& msg) {
  direct.Free();
  direct.Attach(NewDirectFs(msg));
  if (!direct) return false;
  if (D.IsEmpty()) {
    msg = "empty path";
    FSOP_FALSE();
    return false;
  }
  if (RemakeFolder(direct, D, msg)) return true;
  FSOP_FALSE();
  return false;
}

const char* const kMoves[][2] = {
    {"/folder1/subfolder1/file1", "/folder2/file1"},
    {"/folder1/subfolder1/file2", "/folder2/file2"},
    {"/folder1/subfolder1/file3", "/folder2/file3"},
};

}  // namespace

bool test_fs_move_opened(QzFileSys* fs, const CStr& from, const CStr& to, CZemoTest* ptest,
                         CStr& msg) {
  TavTermErr err;
  FSOP_CALL_REPORT(Open(fs, 1, from, 1802, msg) && Open(fs, 2, from, 1802, msg));
  uint32_t act_len = 0;
  FSOP_CALL_REPORT(ReadOne(fs, 1, act_len, msg));
  FSOP_CHECK(act_len == 1);
  if (ptest != nullptr) FSOP_CHECK(ptest->isFileCachedCompletly(from));
  FSOP_CALL_REPORT(fs->MoveFile(from, to, err, msg));
  FSOP_CALL_REPORT(Close(fs, 1, msg) && Close(fs, 2, msg));
  return true;
}

bool test_fs_move_folder(bool opened, CSelfTestTree& tree, QzFileSys* fs, const CStr& R,
                         const CStr&, CZemoTest* ptest, CStr& msg) {
  TavTermErr err;
  FSOP_CALL_REPORT(RemakeFolder(fs, R, msg));
  FSOP_CALL(test_fs_create(fs, tree, ptest, msg));
  const CStr filePath = R + "/folder1/subfolder1/file1";
  if (opened) {
    FSOP_CALL_REPORT(Open(fs, 1, filePath, 1800, msg) && Open(fs, 2, filePath, 1800, msg));
    uint32_t act_len = 0;
    FSOP_CALL_REPORT(ReadOne(fs, 1, act_len, msg));
    FSOP_CHECK(act_len == 1);
    if (ptest != nullptr) FSOP_CHECK(ptest->isFileCachedCompletly(filePath));
  }
  FSOP_CALL_REPORT(fs->MoveFolder(R + "/folder1", R + "/folder2/oldfolder", err, msg));
  CSelfTestTree expected;
  ExpectedTree(R, tree,
               {"/folder2/oldfolder", "/folder2/oldfolder/subfolder1", "/folder2/oldfolder/subfolder2"},
               "/folder2/oldfolder/subfolder1", expected);
  FSOP_CALL(test_fs_check(fs, expected, ptest, msg));
  if (opened) FSOP_CALL_REPORT(Close(fs, 1, msg) && Close(fs, 2, msg));
  return true;
}

bool test_fs_move(QzFileSys* fs, const CStr& M, const CStr& D, CZemoTest* ptest, CStr& msg) {
  SetMode2(ptest);
  TAV::CTavAutoPtr<QzFileSys> direct;
  FSOP_CALL(StartTree(D, direct, msg));
  TavTermErr err;
  CSelfTestTree tree;
  test_fs_fill(M, tree);
  FSOP_CALL(test_fs_create(fs, tree, ptest, msg));
  for (const auto& move : kMoves) FSOP_CALL_REPORT(fs->MoveFile(M + move[0], M + move[1], err, msg));
  CSelfTestTree expected;
  ExpectedTree(M, tree, {"/folder1", "/folder2", "/folder1/subfolder1", "/folder1/subfolder2"},
               "/folder2", expected);
  FSOP_CALL(test_fs_check(fs, expected, ptest, msg));
  FSOP_CALL_REPORT(RemakeFolder(fs, M, msg));
  FSOP_CALL(test_fs_create(fs, tree, ptest, msg));
  for (const auto& move : kMoves) FSOP_CALL(test_fs_move_opened(fs, M + move[0], M + move[1], ptest, msg));
  FSOP_CALL(test_fs_check(fs, expected, ptest, msg));
  FSOP_CALL(test_fs_move_folder(false, tree, fs, M, CStr(), ptest, msg));
  FSOP_CALL(test_fs_move_folder(true, tree, fs, M, CStr(), ptest, msg));
  return true;
}

bool test_fs_delete_remove(bool opened, QzFileSys* fs, const CStr& path, CZemoTest* ptest,
                           CStr& msg) {
  TavTermErr err;
  if (ptest != nullptr) FSOP_CHECK(ptest->isFileCachePresent(path));
  uint32_t act_len = 0;
  if (opened) {
    FSOP_CALL_REPORT(Open(fs, 1, path, 1800, msg) && Open(fs, 2, path, 1800, msg));
    FSOP_CALL_REPORT(ReadOne(fs, 1, act_len, msg));
    FSOP_CHECK(act_len == 1);
    if (ptest != nullptr) FSOP_CHECK(ptest->isFileCachedCompletly(path));
  }
  FSOP_CALL_REPORT(fs->DeleteFile(path, err, msg));
  if (opened) {
    FSOP_CALL_REPORT(ReadOne(fs, 1, act_len, msg));
    FSOP_CHECK(act_len == 1);
    FSOP_CALL_REPORT(Close(fs, 1, msg) && Close(fs, 2, msg));
    SelfTestSleepSec(10);
  }
  if (ptest != nullptr) FSOP_CHECK(!ptest->isFileCachePresent(path));
  return true;
}

bool test_fs_delete_remove_folder(QzFileSys* fs, const CStr& path, CZemoTest* ptest, CStr& msg) {
  TavTermErr err;
  FSOP_CALL_REPORT(fs->DeleteFolder(path, err, msg));
  if (ptest != nullptr && ptest->isFolderCachePresent(path))
    FSOP_CHECK(!ptest->isFolderCachePresent(path));
  return true;
}

bool test_fs_delete(QzFileSys* fs, const CStr& M, const CStr& D, CZemoTest* ptest, CStr& msg) {
  SetMode2(ptest);
  TAV::CTavAutoPtr<QzFileSys> direct;
  FSOP_CALL(StartTree(D, direct, msg));
  CSelfTestTree tree;
  test_fs_fill(M, tree);
  FSOP_CALL(test_fs_create(fs, tree, ptest, msg));
  for (const char* p : {"/file1", "/file2", "/file3", "/folder1/subfolder1/file1",
                        "/folder1/subfolder1/file2", "/folder1/subfolder1/file3"})
    FSOP_CALL(test_fs_delete_remove(false, fs, M + p, ptest, msg));
  for (const char* p : {"/folder1/subfolder1", "/folder1/subfolder2", "/folder1", "/folder2"})
    FSOP_CALL(test_fs_delete_remove_folder(fs, M + p, ptest, msg));
  FSOP_CALL_REPORT(RemakeFolder(direct, D, msg));
  FSOP_CALL(test_fs_create(fs, tree, ptest, msg));
  bool rc = true;
  for (const char* p : {"/file1", "/file2", "/file3"})
    rc = test_fs_delete_remove(true, fs, M + p, ptest, msg);
  return rc;
}

bool check_item_attr(bool opened, bool times, QzFileSys* fs, const CStr& path, uint32_t newModTime,
                     uint32_t newCreTime, uint32_t, SCreateTests& item, CZemoTest*, CStr& msg) {
  TavTermErr err;
  const bool bFile = !item.IsFolder();
  if (opened && bFile) FSOP_CALL_REPORT(Open(fs, 1, path, 1802, msg) && Open(fs, 2, path, 1802, msg));
  if (times && newModTime != kSelfTestNoTime) {
    FSOP_CALL_REPORT(bFile ? fs->SetFileModTime(path, newModTime, newCreTime, err, msg)
                           : fs->SetFolderModTime(path, newModTime, newCreTime, err, msg));
    item.m_dwModTime = newModTime;
    item.m_dwCreTime = newCreTime;
    uint32_t dwModTime = 0, dwCreTime = 0;
    FSOP_CALL_REPORT(bFile ? fs->GetFolderModTime(path, dwModTime, dwCreTime, err, msg)
                           : fs->GetFileModTime(path, dwModTime, dwCreTime, err, msg));
    FSOP_CHECK(dwModTime == newModTime);
    FSOP_CHECK(dwCreTime == newCreTime);
  } else if (!times) {
    uint32_t fileModTime = 0, newCreTime0 = 0, folderModTime = 0, folderCreTime = 0;
    FSOP_CALL_REPORT(fs->GetFileModTime(path, fileModTime, newCreTime0, err, msg));
    FSOP_CALL_REPORT(fs->GetFolderModTime(path, folderModTime, folderCreTime, err, msg));
    FSOP_CALL_REPORT(fs->SetAttributes(path, 0xD00001ED, err, msg));
    uint32_t folderModTime1 = 0, folderCreTime1 = 0, fileModTime1 = 0, newCreTime1 = 0;
    FSOP_CALL_REPORT(fs->GetFolderModTime(path, folderModTime1, folderCreTime1, err, msg));
    FSOP_CHECK(folderCreTime1 == folderCreTime);
    FSOP_CALL_REPORT(fs->GetFileModTime(path, fileModTime1, newCreTime1, err, msg));
    FSOP_CHECK_TEXT(newCreTime0 == newCreTime1, "newCreTime == newCreTime1");
    CFileInfo file_info;
    FSOP_CALL_REPORT(fs->GetInfo(path, file_info, err, msg));
    FSOP_CHECK_TEXT(file_info.dwBitAttrs & QzAttr_ReadOnly,
                    "file_info.m_dwBitAttrs & QZ_FILE_ATTR_READONLY");
    FSOP_CHECK_TEXT(file_info.dwBitAttrs & QzAttr_Hidden,
                    "file_info.m_dwBitAttrs & QZ_FILE_ATTR_HIDDEN");
    FSOP_CALL_REPORT(fs->SetAttributes(path, 0x800001ED, err, msg));
    FSOP_CALL_REPORT(fs->GetInfo(path, file_info, err, msg));
    FSOP_CHECK_TEXT(!(file_info.dwBitAttrs & QzAttr_ReadOnly),
                    "!(file_info.m_dwBitAttrs & QZ_FILE_ATTR_READONLY)");
    FSOP_CHECK_TEXT(!(file_info.dwBitAttrs & QzAttr_Hidden),
                    "!(file_info.m_dwBitAttrs & QZ_FILE_ATTR_HIDDEN)");
  }
  if (opened && bFile) FSOP_CALL_REPORT(Close(fs, 1, msg) && Close(fs, 2, msg));
  return true;
}

bool test_fs_attr_opened(bool opened, bool wait, bool times, QzFileSys* fs, QzFileSys*,
                         const CStr& R, const CStr&, CZemoTest* ptest, CStr& msg) {
  CSelfTestTree tree;
  test_fs_fill(R, tree);
  FSOP_CALL(test_fs_create(fs, tree, ptest, msg));
  if (wait) SelfTestSleepSec(10);
  static const struct {
    const char* pszPath;
    uint32_t tMod, tCre;
  } kTimes[] = {
      {"/file1", 1527620100, 1527620200},
      {"/file2", 1527620300, 1527620400},
      {"/file3", 1527620500, 1527620600},
      {"/folder1/subfolder1/file1", 1527620700, 1527620800},
      {"/folder1/subfolder1/file2", 1527620900, 1527621000},
      {"/folder1/subfolder1/file3", 1527621100, 1527621200},
      {"/folder1/subfolder1", 1527621100, 1527621200},
      {"/folder1", 1527621400, 1527621500},
      {"/folder2", 1527621600, 1527621700},
  };
  for (const auto& t : kTimes) {
    const CStr path = R + t.pszPath;
    for (size_t i = 0; i < tree.GetCount(); i++)
      if (tree[i].m_path == path)
        FSOP_CALL(check_item_attr(opened, times, fs, path, t.tMod, t.tCre, 0, tree[i], ptest, msg));
  }
  if (wait) SelfTestSleepSec(10);
  FSOP_CALL(test_fs_check(fs, tree, ptest, msg));
  return test_fs_delete(fs, tree, ptest, msg);
}

bool test_fs_attr(QzFileSys* fs, const CStr& M, const CStr& D, CZemoTest* ptest, CStr& msg) {
  SetMode2(ptest);
  if (ptest != nullptr) {
    ptest->disableReadAhead(true);
    ptest->disableWriteBehind(true);
  }
  TAV::CTavAutoPtr<QzFileSys> direct;
  FSOP_CALL(StartTree(D, direct, msg));
  FSOP_CALL_REPORT(RemakeFolder(fs, M, msg));
  static const bool kRuns[][3] = {{false, false, false}, {true, false, false}, {false, true, false},
                                  {false, false, true},  {true, false, true},  {false, true, true}};
  for (const auto& r : kRuns)
    FSOP_CALL(test_fs_attr_opened(r[0], r[1], r[2], fs, direct, M, CStr(), ptest, msg));
  return true;
}
