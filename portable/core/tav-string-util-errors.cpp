// tav-string-util-errors.cpp: the texts and error kinds of system error
// numbers.
//
// Every system call failure of the library ends up here, so the errno to
// error-kind table is kept in this one place.
#include <cerrno>
#include <cstring>

#include "portable/core/tav-string-util.h"

namespace {

// The system's text for an errno value, or null when it has none.
// `strerror` may share one buffer between threads; the GNU `strerror_r`
// returns either a static text or one written into our own buffer.
const char* SystemText(unsigned int nErr, char* pBuf, size_t nBufSize) {
  const int nSaved = errno;
  const char* psz = strerror_r(static_cast<int>(nErr), pBuf, nBufSize);
  errno = nSaved;
  return (psz != nullptr && *psz != 0) ? psz : nullptr;
}

TavErrType KindOfErrno(unsigned int nErr) {
  switch (static_cast<int>(nErr)) {
    case EPERM:
    case EACCES:
    case EROFS:
      return TavTErr_AccessDenied;
    case ENOENT:
    case ENOTDIR:
      return TavTerr_NotFound;
    case EEXIST:
      return TavTErr_AlreadyExists;
    case ENOSPC:
      return TavTErr_DiskFull;
    case ENOTEMPTY:
      return TavTErr_NotEmpty;
    default:
      return TavTErr_Failure;
  }
}

}  // namespace

TAV::CStringT<char> GetSysErr(unsigned int nErr, TavTermErr& err) {
  char szBuf[256];
  const char* psz = SystemText(nErr, szBuf, sizeof szBuf);
  err = KindOfErrno(nErr);
  TAV::CStringT<char> s;
  s.Format("%s (error %d)", psz != nullptr ? psz : "", static_cast<int>(nErr));
  return s;
}

TAV::CStringT<char> GetSystemErrorMessage(unsigned int nErr) {
  char szBuf[256];
  const char* psz = SystemText(nErr, szBuf, sizeof szBuf);
  TAV::CStringT<char> s(psz != nullptr ? psz : "Error");
  s.AppendFormat(" (error %d)", static_cast<int>(nErr));
  return s;
}

TAV::CStringT<char> GetLastErrorMessage() {
  // Callers often report the text and then test errno again.
  const int nSaved = errno;
  TAV::CStringT<char> s = GetSystemErrorMessage(static_cast<unsigned int>(nSaved));
  errno = nSaved;
  return s;
}
