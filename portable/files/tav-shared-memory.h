// tav-shared-memory.h: `CSharedMemory`, bytes shared by the processes that
// agree on a key file's path (the client's shut-down check reads a 4-byte
// value through it).
//
// On this system the bytes are a POSIX shared memory object
// ("/zemo-<uid>-<device>-<inode>", named from the key file's identity as
// ftok would be) of mode 0600: only processes of the same user (effective
// uid) share it; an object of that name that belongs to someone else is
// refused, and one of the user's own that is open to others is closed to
// them (mode 0600) before it is used. The first process to connect finds
// the bytes zeroed;
// the last one to disconnect removes the object (the connected processes
// hold a shared flock on it, which tells who is first and last).
//
// Thread-safety: one object per thread; the shared bytes carry no lock.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"

class CSharedMemory : public CTavHandle {
 public:
  CSharedMemory() = default;
  // Disconnects (a soft assertion when still connected).
  ~CSharedMemory();

  // Maps `nSize` shared bytes keyed by `sKeyPath`. Without
  // `bKeyFileExists` the key file is created (0644) when missing. True at
  // once when already connected. Failures: the system text and kind, or
  // `TavTErr_AccessDenied` and "shared memory <name> belongs to another
  // user"; the object is then not connected and holds no descriptor, so a
  // later call tries again from the start.
  bool Connect(const TAV::CStringT<char16_t>& sKeyPath, uint32_t nSize, bool bKeyFileExists,
               TavTermErr& err, TAV::CStringT<char>& sErr);
  // Unmaps; the last process removes the shared object.
  void Disconnect();
  bool IsConnected() const { return m_pMem != nullptr; }
  void* GetMem() const { return m_pMem; }

 private:
  // Refuses an object that another user owns; closes one of the user's own
  // to others.
  bool CheckOwner(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Takes the shared lock, zeroes the bytes when alone, maps them.
  bool Map(uint32_t nSize, TavTermErr& err, TAV::CStringT<char>& sErr);

  void* m_pMem = nullptr;
  uint32_t m_nSize = 0;
  TAV::CStringT<char> m_sName;
};
