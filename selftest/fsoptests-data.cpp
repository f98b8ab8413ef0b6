// fsoptests-data.cpp: the data read and write tests: known data written
// around the end of a file (growing and cutting it, writes past the end,
// writes that straddle the cache's 32 KiB block), at random places, and
// after the same file was changed behind the cache on the serving disk;
// and the write-behind merge rule of the cache, checked without a file.
//
// Handles 1 and 2 are chosen by the tests; a handle opened is closed again
// on the success path only (a failed call ends the test where it stands).
#include "backends/cache/cache-write-behind.h"
#include "selftest/fsoptests-internal.h"

using namespace fsoptests;

namespace fsoptests {

// The caller owns the result. If connecting fails, the auto pointer frees the object and the
// caller gets null.
QzFileSys* NewDirectFs(CStr& msg) {
  TAV::CTavAutoPtr<QzFileSys> fs(FileSysLib::CreateByUrl("file:///"));
  if (!fs) {
    msg = "no file system for file:///";
    return nullptr;
  }
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file:///";
  TavTermErr err;
  if (!fs->ConnectFS(coords, nullptr, err, msg)) return nullptr;
  return fs.Detach();
}

bool RemakeFolder(QzFileSys* fs, const CStr& folder, CStr& msg) {
  TavTermErr err;
  CFileInfo info;
  // A lookup that fails for whatever reason counts as "no folder yet". Real trouble then surfaces
  // in MakeFolder, and `msg` is cleared first so that the lookup's text doesn't linger after a
  // success.
  if (fs->GetInfo(folder, info, err, msg)) {
    QzFsFileOp op(nullptr);
    if (!QzRecursiveFolderDeleteFS(fs, folder, op, err, msg)) return false;
  }
  msg.Empty();
  return fs->MakeFolder(folder, err, msg);
}

}  // namespace fsoptests

namespace {

TavTermErr g_err;  // the tests look only at the message

bool Open(QzFileSys* fs, uint64_t h, const CStr& path, int mode, CStr& msg) {
  CFileInfo info;
  TavTermErr err;
  return fs->OpenFile(h, path, mode, info, err, msg);
}
bool Close(QzFileSys* fs, uint64_t h, CStr& msg) {
  TavTermErr err;
  return fs->CloseFile(h, err, msg);
}
bool Write(QzFileSys* fs, uint64_t h, uint64_t pos, const unsigned char* p, size_t n, CStr& msg) {
  TavTermErr err;
  return fs->WriteBufPosn(h, pos, p, static_cast<uint32_t>(n), err, msg);
}
// The buffer gets `n` zeroed bytes before the read, so its count is the length asked for, not the
// length read. Callers must go by `act` for the latter. `n` is narrowed to 32 bits on the way.
bool Read(QzFileSys* fs, uint64_t h, uint64_t pos, CBytes& buf, size_t n, uint32_t& act,
          CStr& msg) {
  TavTermErr err;
  ZeroBytes(buf, n);
  act = 0;
  return fs->ReadBufPosn(h, pos, buf.GetData(), static_cast<uint32_t>(n), act, err, msg);
}
bool SetLength(QzFileSys* fs, uint64_t h, uint64_t n, CStr& msg) {
  TavTermErr err;
  return fs->SetFileLength(h, n, err, msg);
}
bool Info(QzFileSys* fs, const CStr& path, CFileInfo& info, CStr& msg) {
  TavTermErr err;
  return fs->GetInfo(path, info, err, msg);
}
// Without a test object there is nothing to ask, so the check passes.
bool Cached(CZemoTest* ptest, const CStr& path) {
  return ptest == nullptr || ptest->isFileCachedCompletly(path);
}
bool SameBytes(const CBytes& a, size_t ia, const CBytes& b, size_t ib, size_t n) {
  return n == 0 || memcmp(a.GetData() + ia, b.GetData() + ib, n) == 0;
}

// Checks that `test[i] == data[i]` below `n` (one report at most).
void CheckPrefix(const CBytes& test, const CBytes& data, size_t n, int nLine) {
  for (size_t i = 0; i < n; i++)
    if (test[i] != data[i]) {
      SelfTestCheckFailed(nLine, "test3[i] == data[i]");
      return;
    }
}
// Checks that `buf[i] == 0` for i in [from, to) (one report at most).
void CheckZeros(const CBytes& buf, size_t from, size_t to, int nLine, const char* pszText) {
  for (size_t i = from; i < to && i < buf.GetCount(); i++)
    if (buf[i] != 0) {
      SelfTestCheckFailed(nLine, pszText);
      return;
    }
}

}  // namespace

// --- end of file -------------------------------------------------------------------

bool test_eof_file_command(QzFileSys* fs, const CStr& path, uint32_t startEof,
                           TAV::CTavArray<SWriteTests>& writes, CZemoTest* ptest, CStr& msg) {
  uint64_t size = 0;
  for (size_t i = 0; i < writes.GetCount(); i++) {
    GenerateRandomData(writes[i].data, static_cast<int>(writes[i].length));
    // `size` becomes the furthest end of the writes: 100 bytes at 200 and 90 at 0 give 300. The
    // offset is widened to 64 bits before the addition so that the sum can't wrap.
    const uint64_t end = uint64_t{writes[i].offset} + writes[i].length;
    if (end > size) size = end;
  }
  // Above the limit the file isn't required to be wholly in the cache, so those checks are left
  // out. The contents are compared at either size.
  const bool bCheck = size <= kSelfTestFullCacheLimit;
  CBytes start_buf;
  // The test counts on this open to start with an empty file: old bytes would show up in the gaps
  // between the writes, where zeros are expected.
  FSOP_CALL(Open(fs, 1, path, 66, msg));
  if (startEof > 0) {
    GenerateRandomData(start_buf, static_cast<int>(startEof));
    FSOP_CALL(Write(fs, 1, 0, start_buf.GetData(), startEof, msg));
    FSOP_CHECK(Cached(ptest, path));
  }
  FSOP_CALL(SetLength(fs, 1, startEof + size, msg));
  if (bCheck) FSOP_CHECK(Cached(ptest, path));
  CBytes test_data;
  ZeroBytes(test_data, size);
  for (size_t i = 0; i < writes.GetCount(); i++) {
    const SWriteTests& w = writes[i];
    FSOP_CALL(Write(fs, 1, uint64_t{startEof} + w.offset, w.data.GetData(), w.length, msg));
    // The expected image takes the same writes in the same order as the file, so where they
    // overlap the later one wins in both.
    if (w.length > 0) memcpy(test_data.GetData() + w.offset, w.data.GetData(), w.length);
    if (bCheck) FSOP_CHECK(Cached(ptest, path));
  }
  FSOP_CALL(Close(fs, 1, msg));
  FSOP_CALL(Open(fs, 1, path, 10, msg));
  if (bCheck) FSOP_CHECK(Cached(ptest, path));
  CBytes read_data;
  uint32_t act_len = 0;
  // Twice the length is requested so that a file which came out too long is noticed: with a start
  // of 100 and a size of 300 it asks for 800 and must get 400.
  FSOP_CALL(Read(fs, 1, 0, read_data, 2 * (startEof + size), act_len, msg));
  FSOP_CHECK(act_len == (size + startEof));
  if (startEof > 0 && act_len >= startEof)
    FSOP_CHECK(0 == memcmp(&read_data[0], &start_buf[0], startEof));
  if (act_len >= startEof + size)
    FSOP_CHECK_TEXT(SameBytes(read_data, startEof, test_data, 0, size),
                    "0 == memcmp(&read_data[startEof], &test_data[0], size)");
  if (bCheck) FSOP_CHECK(Cached(ptest, path));
  return Close(fs, 1, msg);
}

bool test_eof_file_command_offset(QzFileSys* fs, const CStr& path, uint32_t startEof,
                                  uint32_t size, CZemoTest* ptest, CStr& msg) {
  // A size of 300 gives 200, 100 and 90. The head write stops 10 bytes before the middle one
  // starts at 100, which leaves a gap of zeros. `size` must be at least 30, or `c` wraps below
  // zero. Rounding can leave `a + b` short of `size`: 1048576 gives 699050 + 349525 = 1048575, and
  // the callee takes its length from the writes.
  const uint32_t a = 2 * size / 3, b = size / 3, c = size / 3 - 10;
  struct SW {
    uint32_t offset, length;
  };
  const SW run1[] = {{a, b}, {0, c}, {b, a}};
  const SW run2[] = {{0, c}, {a, b}, {b, a}};
  const SW run3[] = {{a, b}, {0, c}, {b, a}, {0, size}};
  const struct {
    const SW* p;
    int n;
  } runs[] = {{run1, 3}, {run2, 3}, {run3, 4}, {run3, 4}};
  for (const auto& run : runs) {
    TAV::CTavArray<SWriteTests> writes;
    for (int i = 0; i < run.n; i++) {
      // `w` refers into the array, and a later Add may move the elements, so it is fetched anew in
      // each round.
      SWriteTests& w = writes[writes.Add()];
      w.offset = run.p[i].offset;
      w.length = run.p[i].length;
    }
    FSOP_CALL(test_eof_file_command(fs, path, startEof, writes, ptest, msg));
  }
  return true;
}

// `offset` must not exceed half of `size`, because it is subtracted from N / 2 without a sign. 30
// * `size` must fit in 32 bits, because Read narrows its request: 52428800 gives 1572864000, which
// does. Each phase works on the file as the one before left it.
bool test_eof(QzFileSys* fs, const CStr& path, uint32_t size, uint32_t offset, CZemoTest* ptest,
              CStr& msg) {
  SetMode2(ptest);
  // 32668 and 32868 lie 100 bytes below and above 32768, so the tested part starts shortly before
  // and shortly after the end of a cache block. 0 leaves the leading data out.
  for (uint32_t startEof : {0u, 100u, 32668u, 32868u})
    FSOP_CALL(test_eof_file_command_offset(fs, path, startEof, size, ptest, msg));
  const size_t N = size;
  CBytes data, test, test1, test2, test3;
  CFileInfo testInfo;
  uint32_t actLen = 0, actLen1 = 0, actLen3 = 0;
  FSOP_CALL(Open(fs, 1, path, 66, msg));
  GenerateRandomData(data, static_cast<int>(N));
  FSOP_CALL(Write(fs, 1, 0, data.GetData(), N, msg));
  FSOP_CALL(SetLength(fs, 1, 10 * N, msg));
  FSOP_CALL(Info(fs, path, testInfo, msg));
  FSOP_CHECK_TEXT(testInfo.size == (int64_t)data.GetCount() * 10, "testInfo.m_cbSize == (__int64)data.GetCount() * 10");
  FSOP_CALL(Read(fs, 1, 0, test, 10 * N, actLen, msg));
  // From 2N in a file of 10N just 8N remain, so this request for 10N must come back short.
  FSOP_CALL(Read(fs, 1, 2 * N, test1, 10 * N, actLen1, msg));
  FSOP_CHECK(8 * data.GetCount() == actLen1);
  FSOP_CALL(Close(fs, 1, msg));
  SelfTestSleepSec(2);
  FSOP_CHECK(actLen == test.GetCount());
  FSOP_CHECK(0 == memcmp(&test[0], &data[0], data.GetCount()));
  CheckZeros(test, N, 10 * N, __LINE__, "test[i] == 0");
  const bool bLarge = 10 * N > kSelfTestFullCacheLimit;
  FSOP_CALL(Info(fs, path, testInfo, msg));
  // After the close two outcomes are expected: a small file keeps its zero-filled length of 10N,
  // while one whose 10N exceeds the limit is back at the N bytes that were written.
  if (bLarge)
    FSOP_CHECK_TEXT(testInfo.size == (int64_t)data.GetCount(), "testInfo.m_cbSize == (__int64)data.GetCount()");
  else
    FSOP_CHECK_TEXT(testInfo.size == (int64_t)data.GetCount() * 10, "testInfo.m_cbSize == (__int64)data.GetCount() * 10");
  FSOP_CALL(Open(fs, 1, path, 10, msg));
  FSOP_CALL(Read(fs, 1, 0, test3, 30 * N, actLen3, msg));
  if (bLarge) {
    FSOP_CHECK(actLen3 == data.GetCount());
    CheckPrefix(test3, data, N, __LINE__);
  } else {
    FSOP_CHECK(actLen3 == data.GetCount() * 10);
    CheckPrefix(test3, data, N, __LINE__);
    CheckZeros(test3, N, 10 * N, __LINE__, "test3[i] == 0");
  }
  FSOP_CALL(SetLength(fs, 1, 20 * N, msg));
  FSOP_CALL(Info(fs, path, testInfo, msg));
  FSOP_CHECK_TEXT(testInfo.size == (int64_t)data.GetCount() * 20, "testInfo.m_cbSize == (__int64)data.GetCount() * 20");
  // The bytes cut off here must not come back when the file is extended again near the end of the
  // test.
  FSOP_CALL(SetLength(fs, 1, N / 2, msg));
  FSOP_CALL(Info(fs, path, testInfo, msg));
  FSOP_CHECK_TEXT(testInfo.size == (int64_t)data.GetCount() / 2, "testInfo.m_cbSize == (__int64)data.GetCount() / 2");
  FSOP_CALL(Read(fs, 1, 0, test3, 30 * N, actLen3, msg));
  FSOP_CHECK(actLen3 == data.GetCount() / 2);
  CheckPrefix(test3, data, N / 2, __LINE__);
  FSOP_CALL(SetLength(fs, 1, N / 2 - offset, msg));
  FSOP_CALL(Info(fs, path, testInfo, msg));
  FSOP_CHECK_TEXT(testInfo.size == (int64_t)(data.GetCount() / 2 - offset), "testInfo.m_cbSize == (__int64)(data.GetCount() / 2 - offset)");
  FSOP_CALL(Read(fs, 1, 0, test3, 30 * N, actLen3, msg));
  FSOP_CHECK(actLen3 == (data.GetCount() / 2 - offset));
  CheckPrefix(test3, data, N / 2 - offset, __LINE__);
  // Puts back exactly the bytes just cut off. With N = 1048576 and an offset of 200 the length
  // goes from 524288 to 524088 and back to 524288.
  FSOP_CALL(Write(fs, 1, N / 2 - offset, data.GetData() + (N / 2 - offset), offset, msg));
  FSOP_CALL(Close(fs, 1, msg));
  FSOP_CALL(Info(fs, path, testInfo, msg));
  FSOP_CALL(Open(fs, 1, path, 10, msg));
  FSOP_CHECK_TEXT(testInfo.size == (int64_t)data.GetCount() / 2, "testInfo.m_cbSize == (__int64)data.GetCount() / 2");
  FSOP_CALL(Read(fs, 1, 0, test3, 30 * N, actLen3, msg));
  FSOP_CHECK(actLen3 == data.GetCount() / 2);
  CheckPrefix(test3, data, N / 2, __LINE__);
  FSOP_CALL(Close(fs, 1, msg));
  FSOP_CALL(Info(fs, path, testInfo, msg));
  FSOP_CHECK_TEXT(testInfo.size == (int64_t)data.GetCount() / 2, "testInfo.m_cbSize == (__int64)data.GetCount() / 2");
  FSOP_CALL(Open(fs, 1, path, 10, msg));
  FSOP_CALL(SetLength(fs, 1, 20 * N, msg));
  // The file now holds data up to N / 2, zeros up to N, the data again up to 2N, and zeros up to
  // 20N. The first stretch of zeros lies where the bytes cut off earlier used to be.
  FSOP_CALL(Write(fs, 1, N, data.GetData(), N, msg));
  FSOP_CALL(Read(fs, 1, 0, test2, 30 * N, actLen, msg));
  FSOP_CHECK(actLen == data.GetCount() * 20);
  for (size_t i = 0; i < N / 2; i++)
    if (test2[i] != data[i]) {
      SelfTestCheckFailed(__LINE__, "test2[i] == data[i]");
      break;
    }
  FSOP_CHECK(0 == memcmp(&test2[0], &data[0], data.GetSize() / 2));
  CheckZeros(test2, N / 2, N, __LINE__, "test2[i] == 0");
  FSOP_CHECK(0 == memcmp(&test2[0] + data.GetCount(), &data[0], data.GetSize()));
  CheckZeros(test2, 2 * N, actLen, __LINE__, "test2[i] == 0");
  return Close(fs, 1, msg);
}

// --- random places ---------------------------------------------------------------------

bool test_random_readwrite(QzFileSys* fs, const CStr& path, uint32_t size, int count,
                           CZemoTest* ptest, CStr& msg) {
  SetMode2(ptest);
  FSOP_CALL(Open(fs, 1, path, 66, msg));
  CBytes data1, data2, tmp, result;
  // `data1` mirrors what the file should hold, and `data2` supplies the changes. `size` must be
  // above 0, because the offsets are taken modulo it.
  GenerateRandomData(data1, static_cast<int>(size));
  GenerateRandomData(data2, static_cast<int>(size));
  ZeroBytes(tmp, size);
  FSOP_CALL(Write(fs, 1, 0, data1.GetData(), size, msg));
  for (int r = 0; r < count; r++) {
    const uint32_t offset = static_cast<uint32_t>(rand()) % size;
    uint32_t len = static_cast<uint32_t>(rand()) % 0xA0000;
    // Ends the piece at the end of the file: with a size of 1000000, an offset of 900000 and a
    // length of 300000, the length becomes 100000.
    if (offset + len > size) len = size - offset;
    if (len == 0) continue;  // nothing to read or write
    uint32_t actLen = 0;
    TavTermErr err;
    CStr sIgnored;
    fs->ReadBufPosn(1, offset, tmp.GetData(), len, actLen, err, sIgnored);
    FSOP_CHECK_TEXT(actLen == len, "actLen == (DWORD)size");
    if (memcmp(tmp.GetData(), data1.GetData() + offset, len) != 0) {
      for (uint32_t k = 0; k < len; k++)
        if (tmp[k] != data1[k + offset]) {
          SelfTestCheckFailed(__LINE__, "tmp[k] == data1[k + offset]");
          break;
        }
      FSOP_FALSE();
    }
    for (uint32_t k = 0; k < len; k++) {
      // The new file content is made from the bytes just read, while the mirror changes from its
      // own copy, so a wrong read carries into the file and shows in the final comparison. A place
      // hit twice returns to its old value, since a ^ b ^ b is a.
      tmp[k] ^= data2[offset + k];
      data1[offset + k] ^= data2[offset + k];
    }
    FSOP_CALL(Write(fs, 1, offset, tmp.GetData(), len, msg));
  }
  uint32_t act_len = 0;
  FSOP_CALL(Read(fs, 1, 0, result, size, act_len, msg));
  FSOP_CHECK_TEXT(act_len == (uint32_t)data1.GetSize(), "act_len == (DWORD)data1.GetSize()");
  FSOP_CHECK(0 == memcmp(&data1[0], &result[0], data1.GetCount()));
  return Close(fs, 1, msg);
}

bool test_parallel_readwrite(QzFileSys*, const CStr&, uint32_t, int, CZemoTest*, CStr&) {
  return true;
}

// --- changes behind the cache -----------------------------------------------------------

namespace {

// The two figures a mount and the serving disk must agree on.
void CheckSameInfo(const CFileInfo& file_info1, const CFileInfo& file_info2) {
  FSOP_CHECK_TEXT(file_info1.size == file_info2.size, "file_info1.m_cbSize == file_info2.m_cbSize");
  FSOP_CHECK_TEXT(file_info1.tMod_s == file_info2.tMod_s, "file_info1.m_tMod_s == file_info2.m_tMod_s");
}

// Compares the second half of `test4` with the first half of `data2` (t1)
// and with the second half of `data1` (t2).
void CheckHalves(const CBytes& test4, const CBytes& data1, const CBytes& data2) {
  const size_t half = data1.GetCount() / 2;
  // With an odd count the second half is one byte longer: 5 gives 2 and 3. The direct write covers
  // N / 2 bytes, so `t1` compares the shorter length and leaves out the last byte, which still
  // comes from `data1`.
  const size_t rest = data1.GetCount() - half;
  FSOP_CHECK(0 == memcmp(&test4[0], &data1[0], data1.GetSize() / 2));
  const int t1 = memcmp(test4.GetData() + half, data2.GetData(), half < rest ? half : rest);
  const int t2 = memcmp(test4.GetData() + half, data1.GetData() + half, rest);
  FSOP_CHECK(0 == t1);
  FSOP_CHECK(0 != t2);
}

}  // namespace

// `mountPath` and `directPath` must name the same file. It is written through the mount, half
// overwritten on the direct side, checked there, and then read through the mount again, which has
// to show the new half.
bool test_file_changes(QzFileSys* fs, const CStr& mountPath, const CStr& directPath,
                       uint32_t size, CZemoTest* ptest, CStr& msg) {
  test_incremental_write_behind();
  SetMode2(ptest);
  TAV::CTavAutoPtr<QzFileSys> direct(NewDirectFs(msg));
  FSOP_CALL_REPORT(direct);
  const size_t N = size;
  CBytes data1, data2, test4, test;
  GenerateRandomData(data1, static_cast<int>(N));
  GenerateRandomData(data2, static_cast<int>(N));
  bool rc = false;
  FSOP_CALL_REPORT(Open(fs, 1, mountPath, 1602, msg));
  rc = Cached(ptest, mountPath);
  FSOP_CHECK(rc);
  FSOP_CALL_REPORT(Write(fs, 1, 0, data1.GetData(), N, msg));
  rc = Cached(ptest, mountPath);
  FSOP_CHECK(rc);
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  SelfTestSleepSec(5);
  CFileInfo file_info1, file_info2, file_info3;
  FSOP_CALL_REPORT(Info(fs, mountPath, file_info2, msg));
  FSOP_CALL_REPORT(Info(direct, directPath, file_info1, msg));
  CheckSameInfo(file_info1, file_info2);
  SelfTestSleepSec(10);
  // Cleared after the mount's own write and lookups, so that a flag found set at the next open
  // through the mount was raised after this point.
  g_wasReset = false;
  FSOP_CALL_REPORT(Open(direct, 2, directPath, 1546, msg));
  // The write stays inside the file, so the size doesn't change. Of the two figures compared, the
  // modification time alone tells the old version from the new.
  FSOP_CALL_REPORT(Write(direct, 2, N / 2, data2.GetData(), N / 2, msg));
  FSOP_CALL_REPORT(Close(direct, 2, msg));
  FSOP_CALL_REPORT(Info(direct, directPath, file_info3, msg));
  FSOP_CHECK_TEXT(file_info3.tMod_s != file_info1.tMod_s, "file_info3.m_tMod_s != file_info1.m_tMod_s");
  SelfTestSleepSec(7);
  uint32_t actLen = 0;
  FSOP_CALL_REPORT(Open(direct, 2, directPath, 1544, msg));
  // Reading on the direct side first shows that the mixed content has reached the disk, so a later
  // mismatch through the mount points to the mount.
  FSOP_CALL_REPORT(Read(direct, 2, 0, test4, N, actLen, msg));
  FSOP_CALL_REPORT(Close(direct, 2, msg));
  FSOP_CHECK_TEXT(actLen == (uint32_t)data1.GetSize(), "actLen == (DWORD)data1.GetSize()");
  CheckHalves(test4, data1, data2);
  SelfTestSleepSec(10);
  FSOP_CALL_REPORT(Open(fs, 1, mountPath, 1546, msg));
  FSOP_CHECK(g_wasReset);
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  SelfTestSleepSec(10);
  FSOP_CALL_REPORT(Open(fs, 1, mountPath, 1546, msg));
  FSOP_CALL_REPORT(Info(direct, directPath, file_info1, msg));
  SelfTestSleepSec(2);
  FSOP_CALL_REPORT(Info(fs, mountPath, file_info2, msg));
  CheckSameInfo(file_info1, file_info2);
  FSOP_CALL_REPORT(Read(fs, 1, 0, test, N, actLen, msg));
  rc = Cached(ptest, mountPath);
  FSOP_CHECK(rc);
  FSOP_CHECK_TEXT(actLen == (uint32_t)data1.GetSize(), "actLen == (DWORD)data1.GetSize()");
  CheckHalves(test, data1, data2);
  FSOP_CALL_REPORT(Close(fs, 1, msg));
  return true;
}

// --- the write-behind merge rule ------------------------------------------------------------

void test_incremental_write_behind() {
  // A row holds the waiting run, the new run and the expected result. A run is its first block,
  // its number of blocks and the size of its last block: 7, 3, 100 means blocks 7 to 9 with 100
  // bytes in block 9.
  struct SRow {
    uint64_t index;
    int count, last;
    uint64_t index2;
    int count2, last2;
    bool merged;
    uint64_t newIndex;
    int newCount, newLast;
  };
  // The run that reaches further sets the last size: 8, 3, 50 ends at block 10 and gives four
  // blocks from 7, the last with 50. On a shared end the larger size wins. Runs that merely touch
  // merge if the earlier one ends in a full block: block 10 joins when block 9 holds 32768 bytes
  // but not when it holds 100, which would leave a hole. A missing block between them prevents the
  // merge, as with 11 after 9.
  static const SRow kRows[] = {
      {7, 3, 100, 8, 1, 200, true, 7, 3, 100},    {7, 3, 100, 7, 3, 200, true, 7, 3, 200},
      {7, 3, 100, 8, 2, 200, true, 7, 3, 200},    {7, 3, 100, 7, 2, 200, true, 7, 3, 100},
      {7, 3, 100, 8, 5, 200, true, 7, 6, 200},    {7, 3, 100, 8, 3, 50, true, 7, 4, 50},
      {7, 3, 100, 5, 3, 50, true, 5, 5, 100},     {7, 3, 100, 5, 5, 200, true, 5, 5, 200},
      {7, 3, 100, 5, 5, 50, true, 5, 5, 100},     {7, 3, 32768, 10, 1, 50, true, 7, 4, 50},
      {7, 3, 100, 10, 1, 50, false, 0, 0, 0},     {7, 3, 100, 6, 1, 32768, true, 6, 4, 100},
      {7, 3, 100, 6, 1, 100, false, 0, 0, 0},     {7, 3, 100, 11, 10, 100, false, 0, 0, 0},
      {7, 3, 100, 0, 5, 100, false, 0, 0, 0},
  };
  for (const SRow& row : kRows) {
    uint64_t newIndex = 0;
    int newCount = 0, newLastBlockSize = 0;
    const bool r = incrementalWriteBehind(row.index, row.count, row.last, row.index2, row.count2,
                                          row.last2, newIndex, newCount, newLastBlockSize);
    // For a refused merge just the return value counts; the zeros in the row are not compared.
    if (!row.merged) {
      FSOP_CHECK(!r);
      continue;
    }
    if (!(r && newIndex == row.newIndex && newCount == row.newCount &&
          newLastBlockSize == row.newLast)) {
      CStr sText;
      sText.Format("r && (newIndex == %llu) && (newCount == %d) & (newLastBlockSize == %d)",
                   static_cast<unsigned long long>(row.newIndex), row.newCount, row.newLast);
      // A failing row reports the same source line as the others, so the expected values in the
      // text help to find it.
      SelfTestCheckFailed(__LINE__, sText.GetRawString());
    }
  }
}
