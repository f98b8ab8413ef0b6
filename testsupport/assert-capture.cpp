// assert-capture.cpp: records failed assertions instead of acting on them.
#include "testsupport/assert-capture.h"

#include <mutex>

#include "portable/core/tav-base.h"

namespace zemo::test {
namespace {

// At file scope because the hook is a plain function with no object to reach.
std::vector<CAssertReport> g_aReports;
std::mutex g_mu;  // guards g_aReports against reports of other threads

// A null expression is stored as "", since a std::string cannot be built from null.
int Record(const char*, int, int nErrCode, const char* pszExpr, int nLevel) {
  std::lock_guard<std::mutex> g(g_mu);
  g_aReports.push_back({pszExpr ? pszExpr : "", nLevel, nErrCode});
  return 1;
}

}  // namespace

// Clears before hooking, so reports left by an earlier capture go and no new one is lost.
CAssertCapture::CAssertCapture() {
  Clear();
  TavSetAssertCallback(Record);
}

CAssertCapture::~CAssertCapture() { TavSetAssertCallback(nullptr); }

// Returns the live vector without the lock; a report arriving meanwhile may reallocate it.
const std::vector<CAssertReport>& CAssertCapture::Reports() const { return g_aReports; }

std::vector<std::string> CAssertCapture::Exprs() const {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<std::string> a;
  for (const CAssertReport& r : g_aReports) a.push_back(r.sExpr);
  return a;
}

std::vector<int> CAssertCapture::Levels() const {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<int> a;
  for (const CAssertReport& r : g_aReports) a.push_back(r.nLevel);
  return a;
}

void CAssertCapture::Clear() {
  std::lock_guard<std::mutex> g(g_mu);
  g_aReports.clear();
}

}  // namespace zemo::test
