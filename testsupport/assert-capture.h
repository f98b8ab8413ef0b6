// assert-capture.h: records failed assertions instead of acting on them.
//
// While a `CAssertCapture` lives, every failed assertion is recorded (its
// expression text and level) and the hook answers 1, so the code under
// test goes on past a fatal check: that is how the fallback paths behind
// the checks are tested. One capture at a time; any thread may report
// (`Exprs`, `Levels` and `Clear` are safe meanwhile, `Reports` is not).
#pragma once

#include <string>
#include <vector>

namespace zemo::test {

struct CAssertReport {
  std::string sExpr;  // the failed expression ("" for none)
  int nLevel;         // 1 fatal, 0 soft
  int nErrCode;
};

class CAssertCapture {
 public:
  CAssertCapture();
  ~CAssertCapture();
  CAssertCapture(const CAssertCapture&) = delete;
  CAssertCapture& operator=(const CAssertCapture&) = delete;

  const std::vector<CAssertReport>& Reports() const;
  // The expression texts, in order.
  std::vector<std::string> Exprs() const;
  // The levels, in order.
  std::vector<int> Levels() const;
  void Clear();
};

}  // namespace zemo::test
