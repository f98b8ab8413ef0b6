// tav-base.cpp: assertions and the containers' exceptions.
#include "portable/core/tav-base.h"

#include <cstdio>
#include <cstdlib>

#include "portable/core/tav-core-hooks.h"

TavAssertCallbackFunc g_pTavAssertCallbackFunc = nullptr;
bool bTavAsserted = false;

void TavSetAssertCallback(TavAssertCallbackFunc pfn) { g_pTavAssertCallbackFunc = pfn; }

int TavAssertHandler_Default(const char* pszFile, int nLine, int nErrCode, const char* pszExpr,
                             int nLevel) {
  if (nLevel > 0) {
    if (bTavAsserted) return 0;
    bTavAsserted = true;
  }
  char szMsg[2048];
  std::snprintf(szMsg, sizeof szMsg, "\n!!!%s: c=%d s=%s Src: %s:%d\n",
                nLevel != 0 ? "ASSERT" : "SOFTASSERT", nErrCode, pszExpr ? pszExpr : "(null)",
                pszFile ? pszFile : "-no-file-", nLine);
  TAV::TavCoreWriteLog(szMsg);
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
  char szLine[2048];
  std::snprintf(szLine, sizeof szLine, "!!!ASSERT: %s(%d): err=%d, l=%d: %s\n\n",
                pszFile ? pszFile : "(null)", nLine, nErrCode, nLevel, pszExpr ? pszExpr : "");
  TAV::TavCoreWriteTrace(szLine);
}

namespace TAV {

void ThrowMemoryException() { throw CTavMemoryException(); }
void ThrowInvalidArgException() { throw CTavInvalidArgException(); }

}  // namespace TAV
