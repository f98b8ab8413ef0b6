// fsoptests-internal.h: what the self-test units share beyond the public
// header: the error record every call fills, the direct file system, and
// the short forms for calls that end a test when they fail.
#pragma once

#include <cstring>

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-folder-coords.h"
#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-auto-ptr.h"
#include "selftest/fsoptests.h"

namespace fsoptests {

using CStr = TAV::CStringT<char>;
using CBytes = TAV::CTavArray<unsigned char>;

// A failed call ends the test with false; its error is in the message.
#define FSOP_CALL(call) \
  do {                  \
    if (!(call)) return false; \
  } while (0)
// The same, reported first as the check "FALSE".
#define FSOP_CALL_REPORT(call) \
  do {                         \
    if (!(call)) {             \
      FSOP_FALSE();            \
      return false;            \
    }                          \
  } while (0)
// A call that must fail: a success is reported as the check "FALSE".
#define FSOP_MUST_FAIL(call) \
  do {                       \
    if ((call)) {            \
      FSOP_FALSE();          \
      return false;          \
    }                        \
  } while (0)

// A zeroed buffer of `n` bytes.
inline void ZeroBytes(CBytes& b, size_t n) {
  b.SetCount(n);
  if (n > 0) memset(b.GetData(), 0, n);
}

// The local file system connected at "file:///", for the direct side of
// the tests; null (with the error in `msg`) when it cannot connect.
QzFileSys* NewDirectFs(CStr& msg);

// Deletes `folder` with everything in it (a missing folder counts as done)
// and makes it again, both on `fs`.
bool RemakeFolder(QzFileSys* fs, const CStr& folder, CStr& msg);

// The disk cache mode every test sets.
inline void SetMode2(CZemoTest* ptest) {
  if (ptest != nullptr) ptest->setDiskCacheMode(CCacheFileSysData::diskcache_enabled_no_over);
}

}  // namespace fsoptests
