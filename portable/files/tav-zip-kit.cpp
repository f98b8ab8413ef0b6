// tav-zip-kit.cpp: the zip-writer kit over minizip's zip functions.
#include "portable/files/tav-zip-kit.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

// Builds a zip archive one entry at a time on a single minizip handle. Each add fills a
// zip_fileinfo, opens an entry through OpenEntry, passes on the bytes if there are any, and closes
// the entry before returning, so the next add finds none open. CloseZipZ must come last, and once
// per handle, because it finishes the archive and frees the handle. Minizip's error codes are
// folded into ZR_WRITE, while trouble with the local file gives ZR_READ.
struct TZip {
  zipFile zf = nullptr;
};

namespace {

using CStr = TAV::CStringT<char>;

// ReadEntry looks at the upper byte (3) to decide whether an entry's attributes hold a Unix mode.
constexpr uLong kMadeByUnix = (3u << 8) | 20u;  // Unix, APPNOTE 2.0
constexpr uLong kDosFolder = 0x10;
constexpr size_t kChunk = 16384;

// Zip dates carry no zone, so local time is stored, which EntryTime reads back as local. The month
// stays 0-based, but the year is given in full: 124 becomes 2024.
void SetTime(zip_fileinfo& zi, time_t t) {
  struct tm tmLocal = {};
  localtime_r(&t, &tmLocal);
  zi.tmz_date.tm_sec = static_cast<uInt>(tmLocal.tm_sec);
  zi.tmz_date.tm_min = static_cast<uInt>(tmLocal.tm_min);
  zi.tmz_date.tm_hour = static_cast<uInt>(tmLocal.tm_hour);
  zi.tmz_date.tm_mday = static_cast<uInt>(tmLocal.tm_mday);
  zi.tmz_date.tm_mon = static_cast<uInt>(tmLocal.tm_mon);
  zi.tmz_date.tm_year = static_cast<uInt>(tmLocal.tm_year + 1900);
}

ZRESULT OpenEntry(TZip* pZip, const CStr& sName, const zip_fileinfo& zi, int nLevel, bool bZip64) {
  // Negative window bits give raw deflate without the zlib header, as zip entries need. Zip64 is
  // chosen here because the local header goes out before the data.
  int r = zipOpenNewFileInZip4_64(pZip->zf, sName.GetRawString(), &zi, nullptr, 0, nullptr, 0,
                                  nullptr, nLevel == 0 ? 0 : Z_DEFLATED, nLevel, 0, -MAX_WBITS, 8,
                                  Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0x800 /* UTF-8 */,
                                  bZip64 ? 1 : 0);
  return r == ZIP_OK ? ZR_OK : ZR_WRITE;
}

}  // namespace

TZip* CreateZip(const CStr& sPath, const char* pszPassword) {
  // Refused before the file is opened, so an existing archive is not truncated.
  if (pszPassword != nullptr) return nullptr;
  zipFile zf = zipOpen64(sPath.GetRawString(), APPEND_STATUS_CREATE);
  if (zf == nullptr) return nullptr;
  TZip* pZip = new TZip;
  pZip->zf = zf;
  return pZip;
}

ZRESULT ZipAdd(TZip* pZip, const CStr& sName, const CStr& sLocalPath) {
  if (pZip == nullptr || sName.IsEmpty()) return ZR_ARGS;
  int fd = open(sLocalPath.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ZR_READ;
  ZRESULT nResult = ZipAddFd(pZip, sName, fd);
  close(fd);
  return nResult;
}

ZRESULT ZipAddFd(TZip* pZip, const CStr& sName, int fd) {
  if (pZip == nullptr || sName.IsEmpty()) return ZR_ARGS;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ZR_READ;
  zip_fileinfo zi = {};
  SetTime(zi, st.st_mtime);
  // The mode sits in the upper 16 bits: a regular file of mode 0644 is 0x81A4, stored as
  // 0x81A40000.
  zi.external_fa = static_cast<uLong>(S_IFREG | (st.st_mode & 07777)) << 16;
  ZRESULT nResult = OpenEntry(pZip, sName, zi, Z_DEFAULT_COMPRESSION, st.st_size >= 0xFFFFFFFFLL);
  if (nResult != ZR_OK) return nResult;
  unsigned char buf[kChunk];
  for (;;) {
    ssize_t n = read(fd, buf, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) nResult = ZR_READ;
    if (n <= 0) break;
    if (zipWriteInFileInZip(pZip->zf, buf, static_cast<unsigned>(n)) != ZIP_OK) {
      nResult = ZR_WRITE;
      break;
    }
  }
  // Closed after a failed read or write too, and the first error is the one kept.
  if (zipCloseFileInZip(pZip->zf) != ZIP_OK && nResult == ZR_OK) nResult = ZR_WRITE;
  return nResult;
}

ZRESULT ZipAddBuffer(TZip* pZip, const CStr& sName, const void* pData, size_t nSize) {
  if (pZip == nullptr || sName.IsEmpty() || (pData == nullptr && nSize > 0)) return ZR_ARGS;
  zip_fileinfo zi = {};
  SetTime(zi, time(nullptr));
  zi.external_fa = static_cast<uLong>(S_IFREG | 0644) << 16;
  ZRESULT nResult = OpenEntry(pZip, sName, zi, Z_DEFAULT_COMPRESSION, nSize >= 0xFFFFFFFFull);
  if (nResult != ZR_OK) return nResult;
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  // Goes in chunks because minizip takes an unsigned length: 40000 bytes go as 16384, 16384 and
  // 7232. With a size of 0 the entry stays empty.
  for (size_t nDone = 0; nDone < nSize && nResult == ZR_OK;) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(nSize - nDone, kChunk));
    if (zipWriteInFileInZip(pZip->zf, p + nDone, n) != ZIP_OK) nResult = ZR_WRITE;
    nDone += n;
  }
  if (zipCloseFileInZip(pZip->zf) != ZIP_OK && nResult == ZR_OK) nResult = ZR_WRITE;
  return nResult;
}

ZRESULT ZipAddFolder(TZip* pZip, const CStr& sName) {
  if (pZip == nullptr || sName.IsEmpty()) return ZR_ARGS;
  zip_fileinfo zi = {};
  SetTime(zi, time(nullptr));
  zi.external_fa = (static_cast<uLong>(S_IFDIR | 0755) << 16) | kDosFolder;
  CStr sFolder = sName;
  // The trailing slash is what makes ReadEntry take the entry for a folder.
  if (sFolder[sFolder.GetLength() - 1] != '/') sFolder += "/";
  ZRESULT nResult = OpenEntry(pZip, sFolder, zi, 0, false);
  if (nResult != ZR_OK) return nResult;
  return zipCloseFileInZip(pZip->zf) == ZIP_OK ? ZR_OK : ZR_WRITE;
}

ZRESULT CloseZipZ(TZip* pZip) {
  if (pZip == nullptr) return ZR_ARGS;
  // The handle is freed whatever zipClose returns, so a caller must not retry with it.
  int r = zipClose(pZip->zf, nullptr);
  delete pZip;
  return r == ZIP_OK ? ZR_OK : ZR_WRITE;
}

unsigned FormatZipMessageZ(ZRESULT nCode, char* pszBuf, unsigned nBufSize) {
  const char* pszText = "unknown zip result";
  switch (nCode) {
    case ZR_OK:
      pszText = "success";
      break;
    case ZR_NOFILE:
      pszText = "cannot create the zip file";
      break;
    case ZR_READ:
      pszText = "error reading a file to add";
      break;
    case ZR_WRITE:
      pszText = "error writing the zip file";
      break;
    case ZR_ARGS:
      pszText = "bad arguments";
      break;
    case ZR_FLATE:
      pszText = "compression error";
      break;
  }
  if (pszBuf == nullptr || nBufSize == 0) return 0;
  int n = snprintf(pszBuf, nBufSize, "%s", pszText);
  // snprintf returns the untruncated length, so a cut text is reported as what fitted: "bad
  // arguments" (13) in an 8-byte buffer gives 7.
  return n < 0 ? 0 : static_cast<unsigned>(n) < nBufSize ? static_cast<unsigned>(n) : nBufSize - 1;
}
