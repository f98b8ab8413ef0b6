// responder-read-test.cpp: the responder's "ReadBufPosn", which the
// benchmarks read through, pipelined through the transport: each answer
// has the asked length and its count in "read"; a length beyond the
// responder's limit is refused, and the transport goes on afterwards.
#include <gtest/gtest.h>

#include <string>

#include "qztp/qztp-transport.h"
#include "qztp/tests/qztp-test-util.h"
#include "testsupport/qztp-responder.h"

namespace {

using CStr = TAV::CStringT<char>;
using qztp_test::Std;
using qztp_test::Tav;

TEST(ResponderRead, PipelinedReadsGetTheAskedLengths) {
  zemo::test::CQztpResponder resp;
  resp.m_nKeepAnswers = 2;  // fewer than in flight: only old answers go
  ASSERT_TRUE(resp.Start());
  QztpTransport t;
  QztpConnInfo ci;
  ci.m_sUrlA = Tav("qztp://127.0.0.1:" + std::to_string(resp.Port()) + "/");
  ci.m_sUserIdA = "u1";
  ci.m_bUseProxy = false;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(t.PrepareTransport(ci, nullptr, err, sErr)) << Std(sErr);
  const int lengths[] = {0, 1, 262144, 17 * 1024 * 1024, 5};
  for (int n : lengths) {
    TavHttpTxn txn;
    txn.m_reqHeaders.SetOutHeader("length", Tav(std::to_string(n)));
    ASSERT_TRUE(t.QztpReqStoreSend(txn, "ReadBufPosn", "", err, sErr)) << Std(sErr);
  }
  for (int n : lengths) {
    TavHttpTxn txn;
    const bool bOk = t.QztpRspRecvStore(txn, err, sErr);
    if (n > 16 * 1024 * 1024) {
      EXPECT_FALSE(bOk) << n;
      continue;
    }
    ASSERT_TRUE(bOk) << n << ": " << Std(sErr);
    EXPECT_EQ(txn.m_sRecvBodyStrA.GetLength(), n);
    EXPECT_EQ(Std(txn.GetRecvHeader("read")), std::to_string(n));
  }
  EXPECT_EQ(resp.Executed("ReadBufPosn"), 4);
}

}  // namespace
