// The maintenance node's update check: nothing written with checks off, at
// most one check an hour (a stored time in the future is due at once), the
// note a user interface reads, and the node's loop on the clock the test
// gives it (the log's application information refreshed each cycle).
#include "programs/zemo-server/zm-server-maint.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/formats/tav-registry.h"
#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo-server/zm-server-update.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

namespace {

constexpr char16_t kRoot[] = u"HKEY_LOCAL_MACHINE";
constexpr char16_t kKey[] = u"Software\\Zemo\\Zemo";

int g_nChecks = 0;
const char* g_pszOfferUrl = nullptr;  // null: nothing newer

bool FakeCheck(bool, ICopyCallbacks*, ZmUpdateOffer& offer, TavTermErr&, CStr&) {
  ++g_nChecks;
  offer.m_bNewer = g_pszOfferUrl != nullptr;
  if (g_pszOfferUrl != nullptr) offer.m_sUrl = g_pszOfferUrl;
  return true;
}

bool FailingCheck(bool, ICopyCallbacks*, ZmUpdateOffer&, TavTermErr& err, CStr& sErr) {
  ++g_nChecks;
  err = TavTErr_Failure;
  sErr = "GetVersion failed: no route to host";
  return false;
}

// The clock of the loop test: the time 200000, and a stop of the tree, so
// that the loop ends after its first cycle instead of waiting a minute.
TavServerTreeRoot* g_pStopRoot = nullptr;
uint32_t ClockThatStopsTheTree() {
  if (g_pStopRoot != nullptr) g_pStopRoot->StopAll("test clock");
  return 200000;
}

class MaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GfResetRegistryContext();
    CStr sErr;
    ASSERT_TRUE(GfAddRegistryFileForKeyFixed(m_dir.File("registry.json").c_str(), kRoot, sErr))
        << sErr.GetRawString();
    m_server.ProfileFolder = m_dir.Path().c_str();
    g_nChecks = 0;
    g_pszOfferUrl = nullptr;
    g_pZmUpdateCheck.store(&FakeCheck);
  }
  void TearDown() override {
    g_pZmUpdateCheck.store(nullptr);
    GfResetRegistryContext();
  }
  uint32_t Number(const char16_t* pszName) {
    return TavGetIntValueSilent(kRoot, kKey, pszName, 0xFFFFFFFF);
  }
  std::string Note() {
    CStr s;
    TavGetKeyValueSilent(s, kRoot, kKey, u"ServerAutoUpdateInstall");
    return s.GetRawString();
  }

  CTempDir m_dir;
  QzServerSettingsAndUsers m_server;
};

TEST_F(MaintTest, WithChecksOffNothingIsWrittenOrAsked) {
  m_server.Settings.m_bCheckNewVersion = false;
  ZemoServerMaintainer node(m_server);
  node.CheckDue(100000);
  EXPECT_EQ(g_nChecks, 0);
  EXPECT_EQ(Number(u"ServerAutoUpdate"), 0xFFFFFFFFu);
  EXPECT_EQ(Number(u"LastUpdateCheck"), 0xFFFFFFFFu);
}

TEST_F(MaintTest, OneCheckAnHourAndAFutureTimeIsDue) {
  m_server.Settings.m_bCheckNewVersion = true;
  GfSetKeyValueSilent(900000u, kRoot, kKey, u"LastUpdateCheck", kTavRegKeyReadWrite);
  ZemoServerMaintainer node(m_server);
  node.CheckDue(100000);  // the stored time lies ahead: due
  EXPECT_EQ(g_nChecks, 1);
  EXPECT_EQ(Number(u"ServerAutoUpdate"), 1u);
  EXPECT_EQ(Number(u"LastUpdateCheck"), 100000u);
  node.CheckDue(100000 + 3599);
  EXPECT_EQ(g_nChecks, 1);
  node.CheckDue(100000 + 3600);
  EXPECT_EQ(g_nChecks, 2);
}

TEST_F(MaintTest, AnOfferWithoutAPackageBecomesTheNoteAndGoesWhenNothingIsNewer) {
  m_server.Settings.m_bCheckNewVersion = true;
  ZemoServerMaintainer node(m_server);
  g_pszOfferUrl = "https://example.invalid/download.html";
  node.CheckDue(100000);
  EXPECT_EQ(Note(), "https://example.invalid/download.html");
  g_pszOfferUrl = nullptr;
  node.CheckDue(100000 + 3600);
  EXPECT_EQ(Note(), "");
}

TEST_F(MaintTest, AFailedCheckLeavesNoNote) {
  m_server.Settings.m_bCheckNewVersion = true;
  ZemoServerMaintainer node(m_server);
  g_pszOfferUrl = "https://example.invalid/download.html";
  node.CheckDue(100000);
  ASSERT_EQ(Note(), "https://example.invalid/download.html");
  g_pZmUpdateCheck.store(&FailingCheck);
  node.CheckDue(100000 + 3600);
  EXPECT_EQ(g_nChecks, 2);
  EXPECT_EQ(Note(), "");
  EXPECT_EQ(Number(u"LastUpdateCheck"), 100000u + 3600u);
}

TEST_F(MaintTest, TheLoopRunsACycleAtItsClocksTimeAndClearsItsValuesAtTheEnd) {
  m_server.Settings.m_bCheckNewVersion = true;
  g_pszOfferUrl = "https://example.invalid/download.html";
  TavSetLogAppInfo("");
  TavServerTreeRoot root;
  g_pStopRoot = &root;
  root.AddServer(new ZemoServerMaintainer(m_server, &ClockThatStopsTheTree));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(root.StartAll(err, sErr)) << sErr.GetRawString();
  root.WaitAll(0);  // the node ends after its first cycle (its clock stopped the tree)
  g_pStopRoot = nullptr;
  EXPECT_EQ(g_nChecks, 1);
  EXPECT_EQ(Number(u"LastUpdateCheck"), 200000u);
  // The note of the cycle and the running mark are gone with the node.
  EXPECT_EQ(Note(), "");
  EXPECT_EQ(Number(u"ServerAutoUpdate"), 0xFFFFFFFFu);
  const std::string sInfo = TavGetLogAppInfo().GetRawString();
  EXPECT_NE(sInfo.find(" ver 2.6.4.4 on "), std::string::npos) << sInfo;
  EXPECT_NE(sInfo.find(" at Periodic ---, blt: "), std::string::npos) << sInfo;
  EXPECT_NE(sInfo.find("\n--- Memory: total="), std::string::npos) << sInfo;
  TavSetLogAppInfo("");
}

}  // namespace
