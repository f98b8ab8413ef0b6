// tav-server-sql-status.h: the SQL part of a server's status page.
//
// A server that works against an SQL database shows the state of its
// pooled database connections and the cost of its statements as two HTML
// tables. The database client (not part of this system) keeps the two
// arrays of records below; `ShowServerStatus_SQLServer` turns them into
// the tables. Every text that came from the database client (statement
// and query texts) is HTML-escaped, so a statement holding "<script>" or
// "</td>" shows as text and never becomes markup of the page.
//
// Thread-safety: a plain function; the caller keeps the arrays still
// while it runs.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// One pooled database connection.
struct TavSQLConnectionStats {
  using tav_relocatable = std::true_type;  // plain values and a string
  bool m_bInUse = false;                   // a statement is running on it
  int32_t m_nStartTick = 0;                // tick (ms) when the current or last statement started
  CTime m_tSendingSince;                   // set while the results are being sent; null otherwise
  int32_t m_nEndTick = 0;                  // tick (ms) when the last statement ended
  CTime m_tLastUse;                        // when the connection was last released; may be null
  TAV::CStringT<char> m_sQueryA;           // the current or last statement text
};

// The statistics of one distinct statement text.
struct TavSQLStatementStats {
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> m_sSqlA;  // the statement text
  int64_t m_nCount = 0;         // executions
  int64_t m_nTotalMs = 0;       // summed execution time
  double m_dRate = 0;           // executions per second
  int64_t m_nErrors = 0;        // failed executions
  uint32_t m_nPeakMs = 0;       // longest execution
  uint32_t m_nAverageMs = 0;    // mean execution time
  uint32_t m_nStdDevMs = 0;     // spread of execution time
};

// Sort order of the statement table: larger total time first, then larger
// peak time; 0 when both are equal.
int CompareSQLStatementStats(const TavSQLStatementStats& a, const TavSQLStatementStats& b);

// Sorts `statements` (in place) and appends to `sPage` the heading and
// table "sql-connections" (one row per connection: number, "Idle",
// "Sending" or "Executing", milliseconds in use, seconds idle and the last
// statement's milliseconds where they apply, the query) and the heading
// and table "sql-server" (shares of total time and count in percent, peak,
// average and deviation, count, rate, errors, the statement). Reads the
// current time and the tick once. Cannot fail.
void ShowServerStatus_SQLServer(const TAV::CTavArray<TavSQLConnectionStats>& connections,
                                TAV::CTavArray<TavSQLStatementStats>& statements,
                                TAV::CStringT<char>& sPage);

// The decimal text of `n`, "-" before a negative number.
TAV::CStringT<char> TavIntToStringA(int32_t n);
