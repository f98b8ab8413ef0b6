// tav-formats-file.cpp: whole-file reads, plain and atomic writes.
#include "portable/formats/tav-formats-file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using TAV::CStringT;

// Kind 6 (17 for a missing file) and "<what> '<path>': <reason>".
bool SysFail(const char* pszWhat, const CStringT<char>& sPath, int nErrno, TavTermErr& err,
             CStringT<char>& sErr) {
  // ENOENT also covers a missing folder on the way to a file being created. The result is always
  // false, so that callers can return this call directly.
  err = nErrno == ENOENT ? TavTerr_NotFound : TavTErr_Failure;
  sErr.Format("%s '%s': %s", pszWhat, static_cast<const char*>(sPath), std::strerror(nErrno));
  return false;
}

// A write may take only part of the data, so the loop goes on from where the last one stopped.
// Callers read errno after a failure, before any other system call; empty data succeeds without a
// write.
bool WriteAll(int fd, const CStringT<char>& sData) {
  const char* p = sData;
  size_t nLeft = static_cast<size_t>(sData.GetLength());
  while (nLeft > 0) {
    ssize_t n = ::write(fd, p, nLeft);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    nLeft -= static_cast<size_t>(n);
  }
  return true;
}

CStringT<char> RandomHex32() {
  unsigned char ab[16] = {};
  ssize_t n = getrandom(ab, sizeof(ab), 0);
  (void)n;  // a short read leaves zeros; the name is then less random, O_EXCL still guards it
  CStringT<char> s;
  for (unsigned char b : ab) s.AppendFormat("%02X", b);
  return s;
}

}  // namespace

bool TavReadWholeFile(const CStringT<char>& sPath, CStringT<char>& sData, TavTermErr& err,
                      CStringT<char>& sErr) {
  // A failed open leaves the output empty, but a read that fails midway leaves the bytes collected
  // so far in it.
  sData.Empty();
  int fd = ::open(sPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysFail("cannot open file", sPath, errno, err, sErr);
  char ach[65536];
  for (;;) {
    ssize_t n = ::read(fd, ach, sizeof(ach));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is saved first because close may overwrite errno.
      int nErrno = errno;
      ::close(fd);
      return SysFail("cannot read file", sPath, nErrno, err, sErr);
    }
    if (n == 0) break;
    sData.Append(ach, static_cast<int>(n));
  }
  ::close(fd);
  return true;
}

bool TavWriteWholeFile(const CStringT<char>& sPath, const CStringT<char>& sData, TavTermErr& err,
                       CStringT<char>& sErr) {
  // The old content is gone as soon as this succeeds, so a later write error leaves a partial
  // file.
  int fd = ::open(sPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SysFail("cannot create file", sPath, errno, err, sErr);
  bool bOk = WriteAll(fd, sData);
  int nErrno = errno;
  // Some file systems report a delayed write error only at close, so its result counts; an earlier
  // write error keeps its own reason.
  if (::close(fd) != 0 && bOk) {
    bOk = false;
    nErrno = errno;
  }
  return bOk || SysFail("cannot write file", sPath, nErrno, err, sErr);
}

bool TavWriteFileAtomic(const CStringT<char>& sPath, const CStringT<char>& sData, TavTermErr& err,
                        CStringT<char>& sErr) {
  struct stat st;
  mode_t nMode = ::stat(sPath, &st) == 0 ? (st.st_mode & 07777) : 0666;
  // The temporary file must be in the same folder, since rename cannot move a file across file
  // systems.
  CStringT<char> sTemp = sPath + "." + RandomHex32();
  int fd = ::open(sTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode);
  if (fd < 0) return SysFail("cannot create file", sTemp, errno, err, sErr);
  if (nMode != 0666) (void)::fchmod(fd, nMode);  // the umask must not narrow a kept mode
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  bool bOk = WriteAll(fd, sData) && ::fsync(fd) == 0;
  int nErrno = errno;
  if (::close(fd) != 0 && bOk) {
    bOk = false;
    nErrno = errno;
  }
  if (bOk && ::rename(sTemp, sPath) != 0) {
    ::unlink(sTemp);
    return SysFail("cannot move file over", sPath, errno, err, sErr);
  }
  if (!bOk) {
    ::unlink(sTemp);
    return SysFail("cannot write file", sTemp, nErrno, err, sErr);
  }
  // Keeping the '/' makes "/x.json" give "/"; a path without one gives the empty text (-1 + 1 =
  // 0), for which "." is opened.
  CStringT<char> sFolder = sPath.Left(sPath.ReverseFind('/') + 1);
  int fdDir = ::open(sFolder.IsEmpty() ? "." : static_cast<const char*>(sFolder),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already taken effect, so trouble with syncing the folder is not reported.
  if (fdDir >= 0) {
    (void)::fsync(fdDir);
    ::close(fdDir);
  }
  return true;
}
