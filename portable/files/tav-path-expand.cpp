// tav-path-expand.cpp: the computer's name as paths and identifiers use it,
// and the expansion of variables in configured paths.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "portable/files/tav-path.h"
#include "portable/sys/tav-time.h"

TAV::CStringT<char> QzGetComputerName() {
  char szName[HOST_NAME_MAX + 1] = {};
  if (gethostname(szName, sizeof(szName) - 1) != 0) return TAV::CStringT<char>();
  return TAV::CStringT<char>(szName);
}

namespace {

using CStr = TAV::CStringT<char>;

// The variables known without the environment, filled once.
struct CPathVars {
  CStr sComputer = QzGetComputerName();
  // The value of a known variable ("" when unknown). "%USERNAME%" stands
  // for the environment's USER, looked up by the caller.
  CStr Lookup(const CStr& sVar) const {
    if (sVar == "%COMPUTERNAME%") return sComputer;
    if (sVar == "%USERNAME%") return "%USER%";
    return CStr();
  }
};

const CPathVars& Vars() {
  static const CPathVars vars;  // initialised once, thread-safe
  return vars;
}

CStr EnvValue(const CStr& sName, bool& bFound) {
  const char* psz = getenv(sName.GetRawString());
  bFound = psz != nullptr;
  return bFound ? CStr(psz) : CStr();
}

// The environment step: pairs found in `sPath` as it is, replaced in a copy.
CStr ExpandPairs(const CStr& sPath) {
  CStr sOut = sPath;
  int iOpen = sPath.Find('%');
  while (iOpen >= 0) {
    int iClose = sPath.Find('%', iOpen + 1);
    if (iClose < 0) break;
    CStr sVar = sPath.Mid(iOpen, iClose - iOpen + 1);
    CStr sValue = Vars().Lookup(sVar);
    bool bFound = !sValue.IsEmpty() && sValue[0] != '%';
    if (!bFound) {
      CStr sName = !sValue.IsEmpty() ? sValue.Mid(1, sValue.GetLength() - 2)
                                     : sVar.Mid(1, sVar.GetLength() - 2);
      sValue = EnvValue(sName, bFound);
    }
    if (bFound) sOut.Replace(sVar.GetRawString(), sValue.GetRawString());
    iOpen = sPath.Find('%', iClose + 1);
  }
  return sOut;
}

}  // namespace

bool QzExpandPath(CStr& sPath, CStr* psVarName, CStr* psVarValue) {
  int iOpen = sPath.Find('%');
  int iClose = iOpen >= 0 ? sPath.Find('%', iOpen + 1) : -1;
  if (iClose > 0) {
    CStr sVar = sPath.Mid(iOpen, iClose - iOpen + 1);
    CStr sValue = Vars().Lookup(sVar);
    if (!sValue.IsEmpty()) {
      if (psVarName != nullptr && psVarValue != nullptr) {
        *psVarName = sVar;
        *psVarValue = sValue;
      }
      sPath.Replace(sVar.GetRawString(), sValue.GetRawString());
    }
  }
  sPath = ExpandPairs(sPath);
  CTime tNow = CTime::GetCurrentTime();
  int nDay = tNow.GetLocalDay();
  struct {
    const char* pszVar;
    const char* pszFmt;
    int nValue;
  } dates[] = {
      {"%YYYY%", "%04d", tNow.GetLocalYear()},
      {"%MM%", "%02d", tNow.GetLocalMonth()},
      {"%DD%", "%02d", nDay},
      {"%DOW%", "%d", tNow.GetLocalDayOfWeek()},
      {"%WOM%", "%d", (nDay - 1) / 7 + 1},
      {"%HH%", "%02d", tNow.GetLocalHour()},
      {"%II%", "%02d", tNow.GetLocalMinute()},
  };
  for (const auto& d : dates) {
    if (sPath.Find(d.pszVar) < 0) continue;
    CStr sValue;
    sValue.Format(d.pszFmt, d.nValue);
    sPath.Replace(d.pszVar, sValue.GetRawString());
  }
  QzConvertToSlash(sPath, false);
  return true;
}

bool QzUnExpandPath(CStr&) { return true; }
