// qz-file-sys-checksum.cpp: the base's whole-file checksum.
//
// A file system that computes no checksums itself answers checksum kind 0
// (MD5) by downloading the file and digesting it. Network failures (kinds 4
// and 12) start a new attempt at once, as does one locked-file failure
// (kind 8) when the connection copies locked files; after 19 attempts the
// call gives up. A download shorter or longer than the recorded size still
// yields the digest of what arrived, with a soft assertion and a log line,
// because the record may simply be older than the file.
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kCheckSumAttempts = 19;
constexpr uint32_t kMinCheckSumBuffer = 32768;

// Whether a failed step may be tried again: network failures always, a
// locked file once when the connection copies locked files.
bool MayRetry(QzFileSys& fs, const char* pszStep, bool bLockedRetryAllowed, TavTermErr& err,
              CStr& sErr) {
  bool bRetry = err == TavTErr_Network || err == static_cast<TavErrType>(12);
  if (!bRetry && bLockedRetryAllowed && err == static_cast<TavErrType>(8) &&
      fs.m_Coords.conn.m_nonper.m_bCopyLockedFiles && !fs.m_bLockedRetryTaken) {
    fs.m_bLockedRetryTaken = true;
    bRetry = true;
  }
  if (bRetry) {
    TavWriteFsLogFmtA(fs.m_pCallbacks, 3, "GetFileCheckSum: %s: %s", pszStep, sErr.GetRawString());
  }
  return bRetry;
}

// Feeds the open download into `md` until a read of 0 bytes; `nCount` is
// the number of bytes digested.
bool DigestDownload(QzFileSys& fs, TavMessageDigest& md, int64_t& nCount, bool& bRetry,
                    TavTermErr& err, CStr& sErr) {
  const int nBlock = fs.GetInt(QzFsProp_BlockSize);
  const uint32_t nBufSize = nBlock >= static_cast<int>(kMinCheckSumBuffer)
                                ? static_cast<uint32_t>(nBlock)
                                : kMinCheckSumBuffer;
  TAV::CTavArray<uint8_t> buf;
  if (!buf.SetCount(nBufSize)) {
    err = TavTErr_NoResources;
    sErr = "GetFileCheckSum: no memory for the buffer";
    return false;
  }
  nCount = 0;
  for (;;) {
    if (fs.m_pCallbacks != nullptr && !fs.m_pCallbacks->cbStopPause(err, sErr)) return false;
    uint32_t nRead = 0;
    if (!fs.DownloadBuf(buf.GetData(), nBufSize, nRead, err, sErr)) {
      bRetry = MayRetry(fs, "DownloadBuf", true, err, sErr);
      return false;
    }
    if (nRead == 0) return true;
    if (!md.Update(buf.GetData(), nRead, err, sErr)) return false;
    nCount += nRead;
  }
}

// One attempt. False with `bRetry` set asks for another attempt. The scope
// closes the download on every early exit.
bool CheckSumAttempt(QzFileSys& fs, const CStr& sPath, CStr& sCheckSum, CFileInfo& info,
                     bool& bRetry, TavTermErr& err, CStr& sErr) {
  bRetry = false;
  TavMessageDigest md;
  if (!md.Initialize("md5", err, sErr)) return false;
  if (info.IsEmpty() && !fs.GetInfo(sPath, info, err, sErr)) return false;
  fs.m_bOpenForConveyor = false;
  CQzOpenDownloadScope scope;
  if (!fs.OpenDownload(sPath, scope, info, err, sErr)) {
    bRetry = MayRetry(fs, "OpenDownload", true, err, sErr);
    return false;
  }
  int64_t nCount = 0;
  if (!DigestDownload(fs, md, nCount, bRetry, err, sErr)) return false;
  TAV_ASSERT_EX(nCount == info.size, 0, "file_len == src_file_info.m_cbSize", 0);
  if (fs.AbandonShip()) {
    err = TavTErr_Failure;
    sErr = "Skip Close on Disconnected/Stopped file system";
    return false;
  }
  if (!fs.CloseDownload(scope, true, err, sErr)) {
    bRetry = MayRetry(fs, "CloseDownload", false, err, sErr);
    return false;
  }
  unsigned char abDigest[16];
  int nDigest = 0;
  if (!md.Final(abDigest, sizeof(abDigest), nDigest, err, sErr)) return false;
  if (nCount != info.size) {
    TavWriteFsLogFmtA(fs.m_pCallbacks, 1, "GetFileCheckSum: bad len: %lld != %lld",
                      static_cast<long long>(nCount), static_cast<long long>(info.size));
  }
  sCheckSum = TavByteArrayToHexStrA(abDigest, nDigest, false);
  return true;
}

}  // namespace

bool QzFileSys::GetFileCheckSum(const CStr& sPath, int nKind, CStr& sCheckSum, CFileInfo& info,
                                TavTermErr& err, CStr& sErr) {
  if (nKind != 0) {
    err = TavTErr_Failure;
    sErr = "QzFileSys::GetFileCheckSum: non-MD5 checksum not implemented";
    return false;
  }
  OpenRequest();
  m_bLockedRetryTaken = false;
  for (int nAttempt = 0; nAttempt < kCheckSumAttempts; nAttempt++) {
    bool bRetry = false;
    if (CheckSumAttempt(*this, sPath, sCheckSum, info, bRetry, err, sErr)) return true;
    if (!bRetry) return false;
  }
  sErr += "; GetFileCheckSum: too many retries";
  return false;
}
