// Tests of the Tic form of a folder grant (the example of FORMAT.md) and of
// reading a reply body of several grants.

#include <gtest/gtest.h>

#include "portable/streams/tav-stream.h"
#include "qztp/qm-user-folder-grant.h"
#include "qztp/tests/qztp-test-util.h"

namespace {

using namespace qztp_test;

const char kPhotos[] =
    "[U:4:anna|c:4:mac1|p:17:/home/anna/Photos|T:3:bob|t:0:|v:7:annamac|n:6:Photos|q=1048576|e=0|"
    "a=1|r=1|s=0|]";
const char kDocs[] = "[U:4:anna|p:15:/home/anna/Docs|n:4:Docs|]";

TEST(UserFolderGrant, DocumentedFormRoundTrips) {
  EXPECT_NE(FormatDocument().find(std::string(kPhotos) + kDocs), std::string::npos);
  QmUserFolderGrant g;
  CReadOutcome r = ReadTic(g, kPhotos);
  ASSERT_TRUE(r.bOk) << r.sMsg;
  EXPECT_EQ(Std(g.m_sFrUserIdA), "anna");
  EXPECT_EQ(Std(g.m_sFrCompIdA), "mac1");
  EXPECT_EQ(Std(g.m_sFrFolderA), "/home/anna/Photos");
  EXPECT_EQ(Std(g.m_sToUserIdA), "bob");
  EXPECT_EQ(Std(g.m_sToServerA), "annamac");
  EXPECT_EQ(Std(g.m_sToFolderA), "Photos");
  EXPECT_EQ(g.m_nQuota, 1048576);
  EXPECT_TRUE(g.m_bActive);
  EXPECT_TRUE(g.m_bReadOnly);
  EXPECT_FALSE(g.m_bCanShare);
  EXPECT_EQ(WriteTic(g), kPhotos);
}

TEST(UserFolderGrant, ReadsABodyOfRecordsToItsEnd) {
  TAV::CStringT<char> sBody = Tav(std::string(kPhotos) + kDocs);
  TavStrStream stream(sBody);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(stream.Open(true, err, sErr));
  std::vector<std::string> names;
  while (!stream.IsEof()) {
    QmUserFolderGrant g;
    ASSERT_TRUE(g.GetTic(stream, err, sErr)) << Std(sErr);
    names.push_back(Std(g.m_sToFolderA));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Photos", "Docs"}));
}

TEST(UserFolderGrant, UnknownKeysAreSkippedAndBadInputFails) {
  QmUserFolderGrant g;
  ASSERT_TRUE(ReadTic(g, "[x:3:abc|n:1:A|Q(\n:1:a|)e=4294967295|]").bOk);
  EXPECT_EQ(Std(g.m_sToFolderA), "A");
  EXPECT_EQ(g.m_tTime, 4294967295LL);

  struct {
    const char* pszLabel;
    const char* pszText;
    TavErrType eErr;
  } cases[] = {
      {"cut before ]", "[n:1:A|", TavTErr_EndOfData},
      {"flag of no value", "[r=7|]", TavTErr_Failure},
      {"quota not a number", "[q=x|]", TavTErr_Failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    QmUserFolderGrant bad;
    CReadOutcome r = ReadTic(bad, c.pszText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.err, c.eErr) << r.sMsg;
  }
}

}  // namespace
