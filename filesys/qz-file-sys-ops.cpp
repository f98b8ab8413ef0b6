// qz-file-sys-ops.cpp: checksum-kind bookkeeping, the case-only rename,
// the extensions of temporary and lock files, the disk usage of a whole
// file system and the self test (qz-file-sys-ops.h, qz-file-sys.h).
#include "filesys/qz-file-sys-ops.h"

#include "portable/core/tav-list.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

// The length of the checksum text of kinds 1 to 6; kind 5 (GUID) is
// checked against a range of its own.
constexpr int kCheckSumLengths[] = {0, 32, 40, 64, 28, 42, 8};
constexpr int kGuidMinLength = 42;
constexpr int kGuidMaxLength = 46;

constexpr uint32_t kSelfTestTimeBack = 259200;  // three days in seconds

uint32_t NowSeconds() { return static_cast<uint32_t>(CTime::GetCurrentTime().GetTime()); }

}  // namespace

// Checks the length of a file's checksum text against the backend's checksum kind and records that
// kind in the entry. Folders, links and backends with a kind outside 1 to 6 leave the entry
// unchanged, which also keeps the table index below in range.
void QzFileSys::SetCheckSumType(CFileInfo& info) {
  const int nKind = GetInt(QzFsProp_CheckSumKind);
  if (nKind < 1 || nKind > 6) return;
  if (!info.bIsFile || info.bIsLink) return;
  const int nLen = info.sCheckSumA.GetLength();
  if (nKind == 5) {
    // An empty GUID text is accepted even in strict mode, and a wrong length is reported only in
    // strict mode.
    if (nLen != 0 && (nLen < kGuidMinLength || nLen > kGuidMaxLength) &&
        GetBool(QzFsProp_StrictCheckSum)) {
      TAV_ASSERT_EX(false, 0, "GUID checksum size", 0);
      g_lf.WriteDateLogFmtA(
          "SetCheckSumType: Bad GUID CheckSum size: actual=%d expected=%d cksum=%s\n", nLen,
          kGuidMinLength, info.sCheckSumA.GetRawString());
    }
  } else if (nLen != kCheckSumLengths[nKind] && (nLen != 0 || GetBool(QzFsProp_StrictCheckSum))) {
    g_lf.WriteDateLogFmtA("SetCheckSumType: Bad CheckSum size: actual=%d expected=%d cksum=%s\n",
                          nLen, kCheckSumLengths[nKind], info.sCheckSumA.GetRawString());
  }
  // A bad length is only reported; the kind is still recorded.
  info.nCkSumType = static_cast<uint8_t>(nKind);
}

// Renames in two moves, because where names ignore case the old and new paths mean the same item.
// The suffix goes on the full old path, so the temporary name stays in the same folder: "/a/Foo"
// becomes "/a/Foo", the nonce and "._qztmp", then "/a/foo". A failed first move skips the second.
bool QzFileSys::ChangeFileNameCase(const CStr& sOldPath, const CStr& sNewPath, TavTermErr& err,
                                   CStr& sErr) {
  CStr sNonce;
  TavGenerateNonce(CStr(), sNonce);
  const CStr sTemp = sOldPath + sNonce + "._qztmp";
  return MoveFile(sOldPath, sTemp, err, sErr) && MoveFile(sTemp, sNewPath, err, sErr);
}

CStr QzGetLockFileExt(QzFileSys* pFs) {
  const CStr sExt = pFs->GetStr(QzFsProp_TempExt);
  return sExt.IsEmpty() ? CStr(".qzl") : sExt;
}

CStr QzGetTempFileExt(const CStr& sName, QzFileSys* pFs) {
  CStr sExt = pFs->GetStr(QzFsProp_TempExt);
  // Without a forced extension, "a.jpg" gives ".jpg" and "README" falls through to ".tmp".
  if (sExt.IsEmpty()) sExt = QzGetFileExt(sName);
  return sExt.IsEmpty() ? CStr(".tmp") : sExt;
}

CStr QzGetFileExt(QzFileSys* pFs, const CStr& sExt) {
  const CStr sForced = pFs->GetStr(QzFsProp_TempExt);
  return sForced.IsEmpty() ? sExt : sForced;
}

namespace {

// The space one listed entry takes.
int64_t EntryUsage(const CFileInfo& info, int nBlockSize) {
  // With block size 0 this returns 0, so folders and links add nothing in exact mode.
  if (!info.bIsFile || info.bIsLink) return nBlockSize;
  // A file without a size (-1) takes no bytes of its own.
  const int64_t nSize = info.size < 0 ? 0 : info.size;
  // This return also keeps the division below from dividing by zero.
  if (nBlockSize == 0) return nSize;
  // Rounds up to whole blocks. With 4096, a size of 4096 gives 4095 / 4096 + 1 = 1 block and 4097
  // gives 2. For size 0, -1 / 4096 truncates to 0, so an empty file still takes one block.
  return static_cast<int64_t>(nBlockSize) * ((nSize - 1) / nBlockSize + 1);
}

// Returns false so that a caller can set the error and leave in one statement.
bool FailFs(const char* pszText, TavTermErr& err, CStr& sErr) {
  TAV_ASSERT_EX(false, 0, pszText, 0);
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

}  // namespace

bool QzComputeFsDiskUsage(QzFileSys* pFs, int nBlockSize, int64_t& nTotal, TavTermErr& err,
                          CStr& sErr) {
  nTotal = 0;
  if (pFs == nullptr) return FailFs("null FS", err, sErr);
  if (!pFs->IsConnected()) return FailFs("FS not connected", err, sErr);
  TAV::CTavList<CStr> folders;
  // The empty string stands for the root, so that adding "/" and a name gives "/a" and not "//a".
  // The root itself is not counted, only what the listings return.
  folders.AddTail(CStr());
  while (!folders.IsEmpty()) {
    const CStr sFolder = folders.RemoveHead();
    TAV::CTavList<CFileInfo> entries;
    if (!pFs->ListDir(sFolder, false, entries, err, sErr)) {
      sErr = "failed to list directory: " + sErr;
      return false;
    }
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& info = entries.GetNext(pos);
      nTotal += EntryUsage(info, nBlockSize);
      // Folders go to the tail and are taken from the head, which makes the walk breadth-first. A
      // linked folder is counted above but not queued, so a link back to a parent cannot make the
      // walk endless.
      if (info.bIsFolder && !info.bIsLink) folders.AddTail(sFolder + "/" + info.sNameA);
    }
  }
  return true;
}

namespace {

// The upload of the self test; the scope closes an upload left open.
bool UploadTestFile(QzFileSys& fs, const CStr& sPath, const CStr& sContent, TavTermErr& err,
                    CStr& sErr) {
  fs.OpenRequest();
  CFileInfo info;
  info.SetFile();
  info.tMod_s = info.tCre_s = NowSeconds();
  info.size = sContent.GetLength();
  info.sNameA = sPath;
  fs.m_bLockedRetryTaken = false;
  CQzOpenUploadScope scope;
  // The first failing step ends the chain, and the scope then closes the upload as unsuccessful.
  // After the scoped close it has nothing left to do.
  return fs.OpenUpload(sPath, info, scope, err, sErr) &&
         fs.UploadBuf(reinterpret_cast<const uint8_t*>(sContent.GetRawString()),
                      static_cast<uint32_t>(sContent.GetLength()), err, sErr) &&
         fs.CloseUpload(scope, true, err, sErr);
}

}  // namespace

bool QzTestFileSystem(QzFileSys* pFs, TavTermErr& err, CStr& sErr) {
  const CStr sContent = "Testing " + pFs->GetResolvedUrl(CStr());
  CStr sPath;
  if (!QzGetTempFileInFolderPath(CStr(), "_qz_test", sPath, err, sErr)) return false;
  if (!UploadTestFile(*pFs, sPath, sContent, err, sErr)) return false;
  // A time three days back differs from the one the upload gave the file, so a backend that
  // ignores the change fails the comparison below.
  const uint32_t t = NowSeconds() - kSelfTestTimeBack;
  if (!pFs->SetFileModTime(sPath, t, t, err, sErr)) {
    // The deletion takes no error arguments, so the error of the failed step stays in place for
    // the caller.
    pFs->DeleteFileNoRc(sPath);
    sErr = "setting mod time: " + sErr;
    return false;
  }
  uint32_t tMod = 0, tCre = 0;
  if (!pFs->GetFileModTime(sPath, tMod, tCre, err, sErr)) {
    pFs->DeleteFileNoRc(sPath);
    sErr = "getting mod time: " + sErr;
    return false;
  }
  // Deleting before the comparison removes the file whether or not the times agree.
  pFs->DeleteFileNoRc(sPath);
  // The match must be exact to the second; the creation time is read but not compared.
  if (tMod != t) {
    err = TavTErr_Failure;
    sErr = "mod time differs";
    return false;
  }
  return true;
}
