// qz-connect-info-fields.h: the members of a connection description as the
// record forms name them: one row per stored member with its Tic tag, Tix
// key and JSON key, and the lookups the writers and readers use. Include
// qz-connect-info.h instead; this header serves the forms' .cpp files.
#pragma once

#include <cstdint>

#include "filesys/qz-connect-info.h"

namespace qz_conn_forms {

using CStr = TAV::CStringT<char>;

enum class EKind { Text, Flag, Int };

// One stored member. Exactly one member pointer is set, by `kind`. A null
// key (or tag 0) means the form does not carry the member.
struct CConnField {
  EKind kind;
  CStr QzConnectInfo::*pText;
  bool QzConnectInfo::*pFlag;
  int32_t QzConnectInfo::*pInt;
  unsigned char chTic;
  const char* pszTix;
  const char* pszJson;
  bool bDefault;  // the default of a flag (the Tix writer leaves defaults out)
};

// The row of a Tic tag, a Tix key or a JSON key; null when none.
const CConnField* FindByTic(unsigned char chTag);
const CConnField* FindByTix(const CStr& sKey);
const CConnField* FindByJson(const CStr& sKey);

// The migrations every reader runs after the record: the two legacy
// storage-class flags become `m_sStorageClassA` (the infrequent-access
// class wins when both are set) and are cleared.
void ConvertStorageClassFlags(QzConnectInfo& ci);
// Whether `s` begins with `pszPrefix`, letter case ignored (ASCII).
bool StartsWithNoCase(const CStr& s, const char* pszPrefix);

}  // namespace qz_conn_forms
