// tav-base.cpp: assertions and the containers' exceptions.
#include "portable/core/tav-base.h"

#include <cstdlib>

#include "portable/core/tav-core-hooks.h"
#include "portable/core/tav-string.h"

// Turns a failed check into a hook call or a log entry, then ends the process or writes a trace
// line, and raises the containers' exceptions. Reports enter through TavAssertFailedLine, which
// reads the hook pointer each time. The default handler keeps bTavAsserted across reports, so the
// hook path neither reads nor sets it.
TavAssertCallbackFunc g_pTavAssertCallbackFunc = nullptr;
bool bTavAsserted = false;

void TavSetAssertCallback(TavAssertCallbackFunc pfn) { g_pTavAssertCallbackFunc = pfn; }

int TavAssertHandler_Default(const char* pszFile, int nLine, int nErrCode, const char* pszExpr,
                             int nLevel) {
  if (nLevel > 0) {
    // Set before any formatting or logging, the flag stops a fatal check that fails inside the
    // logger from recursing: the nested report returns here and the process ends.
    if (bTavAsserted) return 0;
    bTavAsserted = true;
  }
  TAV::CStringT<char> sMsg;
  sMsg.Format("%s: c=%d s=%s Src: %s:%d", nLevel != 0 ? "ASSERT" : "SOFTASSERT", nErrCode, pszExpr,
              pszFile ? pszFile : "-no-file-", nLine);
  TAV::CStringT<char> sEntry;
  sEntry.Format("\n!!!%s\n", sMsg.GetRawString());
  TAV::TavCoreWriteLog(sEntry);
  return 0;
}

void TavAssertFailedLine(const char* pszFile, int nLine, int nErrCode, const char* pszExpr,
                         int nLevel) {
  if (g_pTavAssertCallbackFunc) {
    if (g_pTavAssertCallbackFunc(pszFile, nLine, nErrCode, pszExpr, nLevel) != 0) return;
  } else {
    TavAssertHandler_Default(pszFile, nLine, nErrCode, pszExpr, nLevel);
  }
  if (nLevel > 0) std::abort();
  TAV::CStringT<char> sLine;
  sLine.Format("!!!ASSERT: %s(%d): err=%d, l=%d: %s\n\n", pszFile, nLine, nErrCode, nLevel,
               pszExpr ? pszExpr : "");
  TAV::TavCoreWriteTrace(sLine);
}

namespace TAV {

void ThrowMemoryException() { throw CTavMemoryException(); }
void ThrowInvalidArgException() { throw CTavInvalidArgException(); }

}  // namespace TAV
