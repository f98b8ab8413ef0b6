// cache-read-ahead-checked.h: a fixture for the read-ahead tests that
// fails a test in which any thread (the worker, its storing thread, the
// server's) reported a broken invariant with a soft assertion.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/assert-capture.h"

namespace zemo::test {

template <class TBase>
class CAssertChecked : public TBase {
 protected:
  // Checked before the base tears down the server; the mounts of a test
  // are gone by then, so their unmount is checked too.
  void TearDown() override {
    EXPECT_EQ(m_asserts.Exprs(), std::vector<std::string>());
    TBase::TearDown();
  }

  CAssertCapture m_asserts;
};

}  // namespace zemo::test
