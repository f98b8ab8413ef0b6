// cache-connect.h: what the cache needs of the mounter that owns it.
//
// The mounter (which lives above this folder) implements both interfaces:
//  - `CCacheFileSysConnect` hands the cache's background workers a
//    connected clone of the computer's remote file system of their own;
//  - `CNotifyChanges` learns of items that appeared, changed or
//    disappeared on the remote computer, as the cache's listings show them.
// Both are called from the cache's threads; the mounter makes them
// thread-safe.
#pragma once

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class CCacheFileSysConnect {
 public:
  virtual ~CCacheFileSysConnect() = default;
  // A new, connected clone of the computer's remote file system, owned by
  // the caller; null with an error when none can be made.
  virtual QzFileSys* fileSystemClone(TavTermErr& err, TAV::CStringT<char>& errText) = 0;
};

// The kinds of `CNotifyChanges::changed`.
enum ENotifyChange { kNotifyChanged = 0, kNotifyAppeared = 1, kNotifyDisappeared = 2 };

class CNotifyChanges {
 public:
  virtual ~CNotifyChanges() = default;
  // `path` (a tree path) changed in the way `kind` (`ENotifyChange`) says.
  virtual void changed(const TAV::CStringT<char>& path, int kind) = 0;
};
