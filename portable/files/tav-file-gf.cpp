// tav-file-gf.cpp: `CTavFile`, a standard-I/O stream attached to a
// descriptor opened with `open`. The stream switches between reading and
// writing only through a seek (the C library requires one), which
// `SyncReadWrite` makes whenever the direction changes.
#include "portable/files/tav-file-gf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

CTavFile::~CTavFile() { Close(); }

bool CTavFile::OpenForRead(const CWStr& sPath, CStr& sMsg) {
  return OpenUnixFile(sPath, O_RDONLY, 0666, "rb", sMsg);
}
bool CTavFile::OpenForWrite(const CWStr& sPath, CStr& sMsg) {
  return OpenUnixFile(sPath, O_RDWR, 0666, "ab", sMsg);
}
bool CTavFile::CreateOrRewrite(const CWStr& sPath, CStr& sMsg) {
  return OpenUnixFile(sPath, O_WRONLY | O_CREAT | O_TRUNC, 0666, "wb", sMsg);
}
bool CTavFile::CreateOrOpenForAppend(const CWStr& sPath, CStr& sMsg) {
  if (!OpenUnixFile(sPath, O_WRONLY | O_CREAT | O_APPEND, 0666, "ab", sMsg)) return false;
  return Seek(0, TavSeekEnd, sMsg);
}
bool CTavFile::CreateOrOpenForReadWrite(const CWStr& sPath, CStr& sMsg) {
  return OpenUnixFile(sPath, O_RDWR | O_CREAT, 0666, "r+b", sMsg);
}
bool CTavFile::CreateTempFile(const CWStr& sPath, bool, CStr& sMsg) {
  return OpenUnixFile(sPath, O_RDWR | O_CREAT | O_TRUNC, 0666, "w+b", sMsg);
}

bool CTavFile::OpenUnixFile(const CWStr& sPath, int nFlags, int nPerm, const char* pszMode,
                            CStr& sMsg) {
  m_nErr = 0;
  if (!VerifyIsNotAlreadyOpen(sMsg)) return false;
  m_bEof = false;
  m_sPath = sPath;
  m_stream = nullptr;
  m_bLastWasWrite = false;
  CStr sLocal = QzPathUnicodeToUtf8(sPath);
  int fd;
  do {
    fd = open(sLocal.GetRawString(), nFlags | O_CLOEXEC, nPerm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    m_nErr = errno;
    sMsg = FormatFileOpenError();
    return false;
  }
  m_stream = fdopen(fd, pszMode);
  if (m_stream == nullptr) {
    m_nErr = errno;
    sMsg = FormatFileOpenError();
    close(fd);
    return false;
  }
  return true;
}

bool CTavFile::VerifyIsNotAlreadyOpen(CStr& sMsg) {
  if (m_stream == nullptr) return true;
  TAV_ASSERT(m_stream == nullptr);
  sMsg = "Opening file on description that is already open";
  return false;
}

bool CTavFile::VerifyFileIsOpen(CStr& sMsg) {
  if (m_stream != nullptr) return true;
  TAV_ASSERT(m_stream != nullptr);
  m_nErr = EBADF;
  sMsg = "File is not open";
  return false;
}

bool CTavFile::VerifyNotEndOfFile(CStr& sMsg) {
  if (!m_bEof) return true;
  sMsg = "Premature end of file";
  return false;
}

bool CTavFile::SyncReadWrite(bool bWrite, CStr& sMsg) {
  if (m_bLastWasWrite == bWrite) return true;
  if (fseeko(m_stream, 0, SEEK_CUR) != 0) {
    m_nErr = errno;
    sMsg = bWrite ? FormatWriteError() : FormatReadError();
    return false;
  }
  m_bLastWasWrite = bWrite;
  return true;
}

bool CTavFile::Read(void* pBuf, size_t nLength, size_t& nRead, CStr& sMsg) {
  nRead = 0;
  m_nErr = 0;
  if (!VerifyFileIsOpen(sMsg) || !VerifyNotEndOfFile(sMsg)) return false;
  if (nLength == 0) return true;
  if (!SyncReadWrite(false, sMsg)) return false;
  nRead = fread(pBuf, 1, nLength, m_stream);
  if (nRead < nLength && ferror(m_stream)) {
    m_nErr = errno;
    sMsg = FormatReadError();
    return false;
  }
  if (nRead < nLength || feof(m_stream)) m_bEof = true;
  return true;
}

bool CTavFile::Write(const void* pBuf, size_t nLength, CStr& sMsg) {
  m_nErr = 0;
  if (!VerifyFileIsOpen(sMsg)) return false;
  if (nLength == 0) return true;
  if (!SyncReadWrite(true, sMsg)) return false;
  if (fwrite(pBuf, 1, nLength, m_stream) < nLength) {
    m_nErr = errno;
    sMsg = FormatWriteError();
    return false;
  }
  return true;
}

bool CTavFile::Seek(long nOffset, int nOrigin, CStr& sMsg) {
  return Seek64(static_cast<int64_t>(nOffset), nOrigin, sMsg);
}

bool CTavFile::Seek64(int64_t nOffset, int nOrigin, CStr& sMsg) {
  m_nErr = 0;
  if (!VerifyFileIsOpen(sMsg) || !VerifyNotEndOfFile(sMsg)) return false;
  if (fseeko(m_stream, static_cast<off_t>(nOffset), nOrigin) != 0) {
    m_nErr = errno;
    sMsg = FormatReadError();
    return false;
  }
  return true;
}

int64_t CTavFile::GetLength() {
  if (m_stream == nullptr) return -1;
  if (m_bLastWasWrite) fflush(m_stream);  // buffered bytes belong to the length
  struct stat st;
  if (fstat(fileno(m_stream), &st) != 0) {
    m_nErr = errno;
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t CTavFile::GetPosition() {
  if (m_stream == nullptr) return -1;
  off_t n = ftello(m_stream);
  if (n < 0) m_nErr = errno;
  return static_cast<int64_t>(n);
}

bool CTavFile::Close(CStr& sMsg) {
  m_nErr = 0;
  if (m_stream == nullptr) return true;
  int rc = fclose(m_stream);
  m_stream = nullptr;
  if (rc != 0) {
    m_nErr = errno;
    sMsg = GetErrorMessage();
    return false;
  }
  return true;
}

void CTavFile::Close() {
  CStr sIgnored;
  Close(sIgnored);
}

CStr CTavFile::GetErrorMessage() const {
  return GetSystemErrorMessage(static_cast<unsigned int>(m_nErr));
}

CStr CTavFile::FormatFileOpenError() const {
  CStr s;
  s.Format("Can not open file '%s'\nReason: %s", QzPathUnicodeToUtf8(m_sPath).GetRawString(),
           GetErrorMessage().GetRawString());
  return s;
}

CStr CTavFile::FormatReadError() const {
  CStr s;
  s.Format("Can not read file '%s'\nReason: %s", QzPathUnicodeToUtf8(m_sPath).GetRawString(),
           GetErrorMessage().GetRawString());
  return s;
}

CStr CTavFile::FormatWriteError() const {
  CStr s;
  s.Format("Can not write file '%s'\nReason: %s", QzPathUnicodeToUtf8(m_sPath).GetRawString(),
           GetErrorMessage().GetRawString());
  return s;
}
