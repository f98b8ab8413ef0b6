// server-sql-status-test.cpp: the SQL tables of the status page, with the
// clock and the tick injected: exact rows for each connection state, the
// sort order, the shares when every time is 0, and statement and query
// texts escaped so that they never become markup.
#include "portable/http/tav-server-sql-status.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/sys/tav-tick.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Expected rows are worked out from this and FixedTick: a last use at 1700000090 is 10 seconds
// idle, a start tick of 49000 is 1000 ms in use.
int64_t FixedNow() { return 1700000100; }
uint32_t FixedTick() { return 50000; }

// Each test gets a fresh fixture, so both arrays start empty. The sources are global settings:
// without the null calls in TearDown, FixedNow and FixedTick would stay installed for later tests.
class SqlStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    TavSetCurrentTimeSource(&FixedNow);
    TavSetTickSource(&FixedTick);
  }
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    TavSetTickSource(nullptr);
  }
  std::string Page() {
    CStr s;
    ShowServerStatus_SQLServer(m_conns, m_stmts, s);
    return S(s);
  }
  // The zeros carry meaning. With bInUse set, a tSending of 0 gives the Executing state and a real
  // time gives Sending; for an idle connection, a tLast of 0 leaves the idle and last-time cells
  // blank.
  void AddConn(bool bInUse, int32_t nStart, int64_t tSending, int32_t nEnd, int64_t tLast,
               const char* pszQuery) {
    TavSQLConnectionStats c;
    c.m_bInUse = bInUse;
    c.m_nStartTick = nStart;
    c.m_tSendingSince = CTime(tSending);
    c.m_nEndTick = nEnd;
    c.m_tLastUse = CTime(tLast);
    c.m_sQueryA = pszQuery;
    m_conns.Add(c);
  }
  // The average, deviation and rate are the same for all statements, so an expected row can spell
  // them out as "3  (1)" and "2". The rate of 2.7 shows that the page cuts the fraction off
  // instead of rounding.
  void AddStmt(const char* pszSql, int64_t nCount, int64_t nTotal, uint32_t nPeak) {
    TavSQLStatementStats s;
    s.m_sSqlA = pszSql;
    s.m_nCount = nCount;
    s.m_nTotalMs = nTotal;
    s.m_nPeakMs = nPeak;
    s.m_nAverageMs = 3;
    s.m_nStdDevMs = 1;
    s.m_dRate = 2.7;
    m_stmts.Add(s);
  }
  TAV::CTavArray<TavSQLConnectionStats> m_conns;
  TAV::CTavArray<TavSQLStatementStats> m_stmts;
};

TEST_F(SqlStatus, EmptyArraysGiveTwoEmptyTables) {
  EXPECT_EQ(Page(),
            "<h2>SQL Server Connections (0)</h2><table border=1 id='sql-connections'>\n"
            "<thead><tr><th>No</th><th>Status</th><th>In Use msec</th><th>Idle sec</th>"
            "<th>Last Time msec</th><th>Query</th></tr></thead>\n<tbody>\n"
            "</tbody></table><p><h2>SQL Statements (0)</h2><table border=1 id='sql-server'>\n"
            "<thead><tr><th>Total Time %</th><th>Peak Time<br>msec</th>"
            "<th>Average Time (StdDev)<br>msec</th><th>Total Count %</th><th>Total Count</th>"
            "<th>Count/sec</th><th>Errors</th><th>SQL</th></tr></thead>\n<tbody>\n"
            "</tbody></table>");
}

TEST_F(SqlStatus, ConnectionRowsByState) {
  AddConn(false, 0, 0, 0, 0, "never");                  // never used
  AddConn(true, 49000, 0, 0, 0, "running");             // executing for 1000 ms
  AddConn(true, 49900, 1700000000, 0, 0, "sending");    // sending for 100 ms
  AddConn(false, 40000, 0, 40250, 1700000090, "done");  // idle 10 s, took 250 ms
  const std::string sPage = Page();
  // Rows are numbered from 1 in the order of the array. Each expected text runs from the opening
  // to the closing row tag, so a value in the wrong column fails too.
  const char* apszRows[] = {
      "<tr><td align=right>1</td><td>Idle</td><td align=right></td><td align=right></td>"
      "<td align=right></td><td>never</td></tr>\n",
      "<tr><td align=right>2</td><td>Executing</td><td align=right>1000</td>"
      "<td align=right></td><td align=right></td><td>running</td></tr>\n",
      "<tr><td align=right>3</td><td>Sending</td><td align=right>100</td>"
      "<td align=right></td><td align=right></td><td>sending</td></tr>\n",
      "<tr><td align=right>4</td><td>Idle</td><td align=right></td><td align=right>10</td>"
      "<td align=right>250</td><td>done</td></tr>\n",
  };
  for (const char* pszRow : apszRows) EXPECT_NE(sPage.find(pszRow), std::string::npos) << pszRow;
  EXPECT_NE(sPage.find("Connections (4)"), std::string::npos);
}

// Statements are added in ascending order, the reverse of what the page must show: larger total
// time first, and for equal totals the higher peak first.
TEST_F(SqlStatus, StatementsSortedWithShares) {
  AddStmt("small", 1, 100, 5);
  AddStmt("tie-low-peak", 1, 300, 7);
  AddStmt("tie-high-peak", 2, 300, 9);
  const std::string sPage = Page();
  const size_t nHigh = sPage.find("tie-high-peak"), nLow = sPage.find("tie-low-peak"),
               nSmall = sPage.find("small");
  EXPECT_LT(nHigh, nLow);
  EXPECT_LT(nLow, nSmall);
  // Shares are of the sums over all statements: 300 of 700 ms is 42.857, shown as 42.9, and 2 of 4
  // executions is 50.0.
  EXPECT_NE(sPage.find("<tr><td align=right>42.9</td><td align=right>9</td><td align=right>3  (1)"
                       "</td><td align=right>50.0</td><td align=right>2</td><td align=right>2"
                       "</td><td align=right>0</td><td>tie-high-peak</td></tr>\n"),
            std::string::npos)
      << sPage;
}

TEST_F(SqlStatus, ZeroTotalsGiveZeroShares) {
  AddStmt("a", 0, 0, 0);
  AddStmt("b", 0, 0, 0);
  const std::string sPage = Page();
  EXPECT_NE(sPage.find("<tr><td align=right>0.0</td><td align=right>0</td><td align=right>3  (1)"
                       "</td><td align=right>0.0</td>"),
            std::string::npos)
      << sPage;
}

// Statement and query texts come from the database, which stores what
// users typed: they must show as text.
TEST_F(SqlStatus, TextsAreEscaped) {
  AddConn(false, 0, 0, 0, 0, "SELECT '</td><script>alert(1)</script>'");
  AddStmt("UPDATE t SET a=\"<b>\" & 'x'", 1, 1, 1);
  const std::string sPage = Page();
  EXPECT_EQ(sPage.find("<script>"), std::string::npos) << sPage;
  // The header cells contain br tags, but the search text includes the closing bracket, so a hit
  // can come only from the statement.
  EXPECT_EQ(sPage.find("<b>"), std::string::npos) << sPage;
  EXPECT_NE(sPage.find("&lt;/td&gt;&lt;script&gt;"), std::string::npos) << sPage;
  EXPECT_NE(sPage.find("&amp;"), std::string::npos) << sPage;
}

TEST(TavIntToString, Numbers) {
  EXPECT_EQ(S(TavIntToStringA(0)), "0");
  EXPECT_EQ(S(TavIntToStringA(-42)), "-42");
  EXPECT_EQ(S(TavIntToStringA(2147483647)), "2147483647");
  // Written as a subtraction because 2147483648 does not fit an int. This value has no positive
  // counterpart, so a conversion that simply negates would overflow.
  EXPECT_EQ(S(TavIntToStringA(-2147483647 - 1)), "-2147483648");
}

}  // namespace
