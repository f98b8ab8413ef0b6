// tav-shared-memory.cpp: shared bytes over shm_open and mmap
// (tav-shared-memory.h).
#include "portable/files/tav-shared-memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, CStr& sErr) {
  sErr = GetSysErr(static_cast<unsigned int>(errno), err);
  return false;
}

}  // namespace

CSharedMemory::~CSharedMemory() {
  TAV_SOFTASSERT(!IsConnected());
  Disconnect();
}

bool CSharedMemory::Connect(const TAV::CStringT<char16_t>& sKeyPath, uint32_t nSize,
                            bool bKeyFileExists, TavTermErr& err, CStr& sErr) {
  if (IsConnected()) return true;
  CStr sPath = QzPathUnicodeToUtf8(sKeyPath);
  if (!bKeyFileExists) {
    int fd = open(sPath.GetRawString(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(err, sErr);
    close(fd);
  }
  struct stat stKey;
  if (stat(sPath.GetRawString(), &stKey) != 0) return Fail(err, sErr);
  m_sName.Format("/zemo-%u-%llx-%llx", static_cast<unsigned>(geteuid()),
                 static_cast<unsigned long long>(stKey.st_dev),
                 static_cast<unsigned long long>(stKey.st_ino));
  int fd = shm_open(m_sName.GetRawString(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(err, sErr);
  m_fd = fd;
  // A failure leaves nothing behind, so that the next call tries afresh
  // instead of taking a descriptor without a mapping for a connection.
  if (!CheckOwner(err, sErr)) {
    close(m_fd);  // someone else's object: never removed from here
    m_fd = -1;
    return false;
  }
  if (!Map(nSize, err, sErr)) {
    Disconnect();
    return false;
  }
  return true;
}

bool CSharedMemory::CheckOwner(TavTermErr& err, CStr& sErr) {
  struct stat st;
  if (fstat(m_fd, &st) != 0) return Fail(err, sErr);
  if (st.st_uid != geteuid()) {
    err = TavTErr_AccessDenied;
    sErr = "shared memory " + m_sName + " belongs to another user";
    return false;
  }
  // The user's own object, left open to others by an earlier program: no
  // one else can make an object the user owns, so it is closed and used.
  if ((st.st_mode & 077) != 0 && fchmod(m_fd, 0600) != 0) return Fail(err, sErr);
  return true;
}

bool CSharedMemory::Map(uint32_t nSize, TavTermErr& err, CStr& sErr) {
  // Alone: the bytes start zeroed, as a new segment would.
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    if (ftruncate(m_fd, 0) != 0) return Fail(err, sErr);
  }
  if (flock(m_fd, LOCK_SH) != 0) return Fail(err, sErr);
  struct stat st;
  if (fstat(m_fd, &st) != 0) return Fail(err, sErr);
  if (st.st_size < static_cast<off_t>(nSize) && ftruncate(m_fd, nSize) != 0)
    return Fail(err, sErr);
  void* p = mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
  if (p == MAP_FAILED) return Fail(err, sErr);
  m_pMem = p;
  m_nSize = nSize;
  return true;
}

void CSharedMemory::Disconnect() {
  if (m_pMem != nullptr) munmap(m_pMem, m_nSize);
  m_pMem = nullptr;
  if (m_fd < 0) return;
  // The last one out removes the object.
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) shm_unlink(m_sName.GetRawString());
  close(m_fd);
  m_fd = -1;
}
