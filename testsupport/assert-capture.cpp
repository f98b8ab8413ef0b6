// assert-capture.cpp: records failed assertions instead of acting on them.
#include "testsupport/assert-capture.h"

#include "portable/core/tav-base.h"

namespace zemo::test {
namespace {

std::vector<CAssertReport> g_aReports;

int Record(const char*, int, int nErrCode, const char* pszExpr, int nLevel) {
  g_aReports.push_back({pszExpr ? pszExpr : "", nLevel, nErrCode});
  return 1;
}

}  // namespace

CAssertCapture::CAssertCapture() {
  g_aReports.clear();
  TavSetAssertCallback(Record);
}

CAssertCapture::~CAssertCapture() { TavSetAssertCallback(nullptr); }

const std::vector<CAssertReport>& CAssertCapture::Reports() const { return g_aReports; }

std::vector<std::string> CAssertCapture::Exprs() const {
  std::vector<std::string> a;
  for (const CAssertReport& r : g_aReports) a.push_back(r.sExpr);
  return a;
}

std::vector<int> CAssertCapture::Levels() const {
  std::vector<int> a;
  for (const CAssertReport& r : g_aReports) a.push_back(r.nLevel);
  return a;
}

void CAssertCapture::Clear() { g_aReports.clear(); }

}  // namespace zemo::test
