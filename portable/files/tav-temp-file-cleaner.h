// tav-temp-file-cleaner.h: `TavTempFileWithCleaner`, the guard of a
// temporary file that a function writes before moving it to its place.
//
// While the guard holds a path, leaving the function by any way (a
// failure, an exception) closes the guard's handle and deletes the file.
// Usage:
//   TavTempFileWithCleaner tmp(sFolder);       // a unique name, no file yet
//   QzOpenLocalFileForWrite(tmp.m_sPath, false, attrs, tmp.m_handle, ...);
//   ... write ...; tmp.m_handle.Close(...);
//   QzMoveFile(tmp.m_sPath, sFinal, ...);
//   tmp.Detach();                               // nothing is deleted now
//
// Thread-safety: one owner.
#pragma once

#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"

class TavTempFileWithCleaner {
 public:
  // Holds no path; the owner may set `m_sPath` itself.
  TavTempFileWithCleaner() = default;
  // Holds a new unique temporary path in `sFolder` (empty: the user's
  // temporary folder), `QzGetTempFilePath` with its default prefix. When
  // none can be made, a soft assertion is logged and no path is held.
  explicit TavTempFileWithCleaner(const TAV::CStringT<char>& sFolder);
  ~TavTempFileWithCleaner() { Cleanup(); }
  TavTempFileWithCleaner(const TavTempFileWithCleaner&) = delete;
  TavTempFileWithCleaner& operator=(const TavTempFileWithCleaner&) = delete;

  // Gives up the handle's descriptor without closing it and forgets the
  // path: nothing is deleted afterwards.
  void Detach();
  // Closes the handle (errors ignored), deletes the file (errors ignored)
  // and forgets the path. A second call does nothing.
  void Cleanup();

  TAV::CStringT<char> m_sPath;  // the temporary file; empty when none
  CTavHandle m_handle;          // a handle the owner may open the file into
};
