// tav-server-progress.cpp: the status and log forwarding of a server tree's
// callbacks object.
#include "portable/net/tav-server-progress.h"

#include "portable/sys/tav-log.h"

void QzServerProgress::SetStatus(eLogLevel nLevel, QzConnectStage eStage,
                                 const TAV::CStringT<char>& sServer, const TAV::CStringT<char>& s1,
                                 const TAV::CStringT<char>& s2, const TAV::CStringT<char>& s3,
                                 const TAV::CStringT<char>& s4, const TAV::CStringT<char>& s5,
                                 const TAV::CStringT<char>& s6) {
  if (m_pfnStatus) m_pfnStatus(nLevel, eStage, sServer, s1, s2, s3, s4, s5, s6);
}

void QzServerProgress::cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) {
  if (m_pfnLog) {
    m_pfnLog(nLevel, kQzServerLogStage, sText, pContext);
    return;
  }
  // "At most", as `cbShouldLog` answers: a caller that asked first must not
  // see its line dropped.
  if (nLevel > g_nLogLevel) return;
  TAV::CStringT<char> sLine(sText);
  sLine += "\n";
  g_lf.WriteDateLogA(sLine.GetRawString());
}

bool QzServerProgress::cbShouldLog(eLogLevel nLevel) { return nLevel <= g_nLogLevel; }
