// server-user-record-test.cpp: the file server's user record: its cache of
// signed session answers (bounded, the entry used longest ago dropped,
// ids compared with case) and its JSON method services (asked in order,
// owned and freed with the record).
#include <gtest/gtest.h>

#include <string>

#include "qztp/qm-server-session.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

CStr Id(int i) {
  CStr s;
  s.Format("sid-%03d", i);
  return s;
}

// A service that answers one method and counts its own destruction.
class CPingService : public TavJsonRpcService {
 public:
  CPingService(const char* pszMethod, int& nGone) : m_sMethod(pszMethod), m_nGone(nGone) {}
  ~CPingService() override { m_nGone++; }
  bool CallMethod(const CStr& sMethod, const CStr&, TAV::CTavAutoPtr<IJsonSerializable>&,
                  int32_t& nCode, TavTermErr& err, CStr& sErr) override {
    if (!sMethod.IsEqual(m_sMethod)) {
      nCode = kJsonRpcMethodNotFound;
      err = TavTErr_Failure;
      sErr = "not mine";
      return false;
    }
    return true;
  }
  CStr m_sMethod;
  int& m_nGone;
};

TEST(ServerUserRecord, SignedSessionCacheKeepsTheHundredUsedLast) {
  CRefCountingPtr<QmDirectOrReceiverUser> user(new QmDirectOrReceiverUser);
  bool bValid = true;
  EXPECT_FALSE(user->LookupSignedSession("sid-000", 1000, bValid));
  for (int i = 0; i < kQmMaxSignedSessions; i++)
    user->CacheSignedSession(Id(i), i % 2 == 0, 1000 + i);
  EXPECT_EQ(user->SignedSessions.GetCount(), 100u);
  // Using the oldest keeps it; the next new id drops the one used longest ago.
  ASSERT_TRUE(user->LookupSignedSession(Id(0), 5000, bValid));
  EXPECT_TRUE(bValid);
  ASSERT_TRUE(user->LookupSignedSession(Id(1), 5000, bValid));
  EXPECT_FALSE(bValid);
  user->CacheSignedSession("new-one", true, 6000);
  EXPECT_EQ(user->SignedSessions.GetCount(), 100u);
  EXPECT_TRUE(user->LookupSignedSession(Id(0), 6001, bValid));
  EXPECT_FALSE(user->LookupSignedSession(Id(2), 6001, bValid)) << "used longest ago";
  EXPECT_TRUE(user->LookupSignedSession(Id(3), 6001, bValid));
  EXPECT_FALSE(user->LookupSignedSession("SID-003", 6001, bValid)) << "ids keep their case";
  // Caching an id again replaces its answer without dropping another.
  user->CacheSignedSession(Id(3), false, 6002);
  ASSERT_TRUE(user->LookupSignedSession(Id(3), 6003, bValid));
  EXPECT_FALSE(bValid);
  EXPECT_EQ(user->SignedSessions.GetCount(), 100u);
}

TEST(ServerUserRecord, ServicesAnswerInOrderAndGoWithTheRecord) {
  int nGone = 0;
  {
    CRefCountingPtr<QmDirectOrReceiverUser> user(new QmDirectOrReceiverUser);
    EXPECT_TRUE(user->Services.IsEmpty());
    EXPECT_EQ(user->FileOpService, nullptr);
    user->Services.AddService(new CPingService("files.list", nGone));
    user->Services.AddService(new CPingService("shares.list", nGone));
    TAV::CTavAutoPtr<IJsonSerializable> pResult;
    int32_t nCode = 0;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(user->Services.CallMethod("shares.list", "{}", pResult, nCode, err, sErr));
    EXPECT_FALSE(user->Services.CallMethod("other", "{}", pResult, nCode, err, sErr));
    EXPECT_EQ(nCode, kJsonRpcMethodNotFound);
    EXPECT_EQ(nGone, 0);
  }
  EXPECT_EQ(nGone, 2) << "the record owns its services";
}

}  // namespace
}  // namespace zemo::test
