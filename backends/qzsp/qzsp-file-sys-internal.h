// qzsp-file-sys-internal.h: what the units of the transfer-protocol file
// system share: number texts for request headers and the readers of the
// records that replies carry in their bodies.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/http/tav-http-txn.h"
#include "portable/streams/tav-stream.h"

namespace qzsp {

using CStr = TAV::CStringT<char>;

// Decimal texts of header values.
CStr UDec(uint64_t n);
CStr IDec(int64_t n);

// Reads the records a reply body carries, one after another, into the
// non-null pointers of `records` in order. The first that does not read
// ends with false: `sLabel` before the reader's text, the reader's kind.
bool ReadBodyRecords(const CStr& sBody, std::initializer_list<CFileInfo*> records,
                     const char* pszLabel, TavTermErr& err, CStr& sErr);

// The record pointer when `nInfoFlags` holds `nBit`, else null.
inline CFileInfo* IfBit(int nInfoFlags, int nBit, CFileInfo& info) {
  return (nInfoFlags & nBit) != 0 ? &info : nullptr;
}

// Every `CFileInfo` of the body appended to `entries` until it ends; the
// reader's error for a record that does not read (the ones before stay).
// `nCount` counts the records read.
bool ReadBodyList(const CStr& sBody, TAV::CTavList<CFileInfo>& entries, bool bExtended,
                  int64_t& nCount, TavTermErr& err, CStr& sErr);

// A required signed or unsigned 64-bit reply header.
bool ReplyInt64(const TavHttpTxn& txn, const char* pszName, int64_t& nOut, TavTermErr& err,
                CStr& sErr);
bool ReplyUInt64(const TavHttpTxn& txn, const char* pszName, uint64_t& nOut, TavTermErr& err,
                 CStr& sErr);

// Hides soft stop requests from one set of callbacks (may be null) while
// it lives, so that a stop does not cut a close short.
class CIgnoreStop {
 public:
  explicit CIgnoreStop(ICopyCallbacks* p) : m_p(p) {
    if (m_p != nullptr) m_p->cbIgnoreStop();
  }
  ~CIgnoreStop() {
    if (m_p != nullptr) m_p->cbUnIgnoreStop();
  }
  CIgnoreStop(const CIgnoreStop&) = delete;
  CIgnoreStop& operator=(const CIgnoreStop&) = delete;

 private:
  ICopyCallbacks* m_p;
};

}  // namespace qzsp
