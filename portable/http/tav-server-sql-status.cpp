// tav-server-sql-status.cpp: the two SQL tables of the status page.
#include "portable/http/tav-server-sql-status.h"

#include <algorithm>

#include "portable/http/tav-http-server-txn.h"
#include "portable/sys/tav-tick.h"

namespace {

using CStr = TAV::CStringT<char>;

void AppendConnectionRows(const TAV::CTavArray<TavSQLConnectionStats>& connections, CStr& sPage) {
  const CTime tNow = CTime::GetCurrentTime();
  const int32_t nTick = static_cast<int32_t>(getTickCountInMilliSec());
  for (size_t i = 0; i < connections.GetCount(); ++i) {
    const TavSQLConnectionStats& c = connections[i];
    const char* pszStatus = !c.m_bInUse                   ? "Idle"
                            : !c.m_tSendingSince.IsNull() ? "Sending"
                                                          : "Executing";
    CStr sInUse, sIdle, sLast;
    if (c.m_bInUse) {
      sInUse = TavIntToStringA(nTick - c.m_nStartTick);
    } else if (!c.m_tLastUse.IsNull()) {
      sIdle = TavIntToStringA(static_cast<int32_t>(tNow.GetTime() - c.m_tLastUse.GetTime()));
      sLast = TavIntToStringA(c.m_nEndTick - c.m_nStartTick);
    }
    sPage.AppendFormat(
        "<tr><td align=right>%d</td><td>%s</td><td align=right>%s</td><td align=right>%s</td>"
        "<td align=right>%s</td><td>%s</td></tr>\n",
        static_cast<int>(i + 1), pszStatus, sInUse.GetRawString(), sIdle.GetRawString(),
        sLast.GetRawString(), TavHtmlEscapeA(c.m_sQueryA).GetRawString());
  }
}

float Share(int64_t nValue, int64_t nSum) {
  return nSum == 0 ? 0.0f : static_cast<float>(nValue) * 100.0f / static_cast<float>(nSum);
}

void AppendStatementRows(const TAV::CTavArray<TavSQLStatementStats>& statements, CStr& sPage) {
  int64_t nTotalMs = 0, nTotalCount = 0;
  for (size_t i = 0; i < statements.GetCount(); ++i) {
    nTotalMs += statements[i].m_nTotalMs;
    nTotalCount += statements[i].m_nCount;
  }
  for (size_t i = 0; i < statements.GetCount(); ++i) {
    const TavSQLStatementStats& s = statements[i];
    sPage.AppendFormat(
        "<tr><td align=right>%.1f</td><td align=right>%d</td><td align=right>%d  (%d)</td>"
        "<td align=right>%.1f</td><td align=right>%lld</td><td align=right>%d</td>"
        "<td align=right>%lld</td><td>%s</td></tr>\n",
        static_cast<double>(Share(s.m_nTotalMs, nTotalMs)), static_cast<int>(s.m_nPeakMs),
        static_cast<int>(s.m_nAverageMs), static_cast<int>(s.m_nStdDevMs),
        static_cast<double>(Share(s.m_nCount, nTotalCount)), static_cast<long long>(s.m_nCount),
        static_cast<int>(s.m_dRate), static_cast<long long>(s.m_nErrors),
        TavHtmlEscapeA(s.m_sSqlA).GetRawString());
  }
}

}  // namespace

CStr TavIntToStringA(int32_t n) {
  CStr s;
  s.Format("%d", static_cast<int>(n));
  return s;
}

int CompareSQLStatementStats(const TavSQLStatementStats& a, const TavSQLStatementStats& b) {
  if (a.m_nTotalMs != b.m_nTotalMs) return a.m_nTotalMs > b.m_nTotalMs ? -1 : 1;
  if (a.m_nPeakMs != b.m_nPeakMs) return a.m_nPeakMs > b.m_nPeakMs ? -1 : 1;
  return 0;
}

void ShowServerStatus_SQLServer(const TAV::CTavArray<TavSQLConnectionStats>& connections,
                                TAV::CTavArray<TavSQLStatementStats>& statements, CStr& sPage) {
  TavSQLStatementStats* p = statements.GetData();
  std::sort(p, p + statements.GetCount(),
            [](const TavSQLStatementStats& a, const TavSQLStatementStats& b) {
              return CompareSQLStatementStats(a, b) < 0;
            });
  sPage.AppendFormat(
      "<h2>SQL Server Connections (%d)</h2><table border=1 id='sql-connections'>\n"
      "<thead><tr><th>No</th><th>Status</th><th>In Use msec</th><th>Idle sec</th>"
      "<th>Last Time msec</th><th>Query</th></tr></thead>\n<tbody>\n",
      static_cast<int>(connections.GetCount()));
  AppendConnectionRows(connections, sPage);
  sPage.AppendFormat(
      "</tbody></table><p><h2>SQL Statements (%d)</h2><table border=1 id='sql-server'>\n"
      "<thead><tr><th>Total Time %%</th><th>Peak Time<br>msec</th>"
      "<th>Average Time (StdDev)<br>msec</th><th>Total Count %%</th><th>Total Count</th>"
      "<th>Count/sec</th><th>Errors</th><th>SQL</th></tr></thead>\n<tbody>\n",
      static_cast<int>(statements.GetCount()));
  AppendStatementRows(statements, sPage);
  sPage += "</tbody></table>";
}
