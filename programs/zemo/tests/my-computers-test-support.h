// my-computers-test-support.h: the dashboard tests' computers of the
// account, listed as the review lists them, and the dashboard shown on its
// My Computers tab.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <ctime>
#include <memory>
#include <string>

#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/zm-client-options.h"

namespace zemo::test {

// Loads the client's options from `sFile` with offline computers listed.
inline ::testing::AssertionResult LoadOptionsListingOffline(const std::string& sFile) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!ZmLoadClientOptions(sFile.c_str(), err, sErr))
    return ::testing::AssertionFailure() << "load: " << sErr.GetRawString();
  ZemoClientOptions opts = ZmClientOptions();
  opts.m_shell.m_bShowDeadDevices = true;
  if (!ZmSaveClientOptions(opts, "test", err, sErr))
    return ::testing::AssertionFailure() << "save: " << sErr.GetRawString();
  return ::testing::AssertionSuccess();
}

// Lists the computer `pszName` at `sUrl` with one mount point; offline it
// was last seen an hour ago. The entry stays in g_ListedServers.
inline ZemoMountedServer* AddListedComputer(const char* pszName, const std::string& sUrl,
                                            bool bOnline, bool bThis = false) {
  auto s = std::make_unique<ZemoMountedServer>();
  s->m_sName = pszName;
  s->m_sUrl = sUrl.c_str();
  s->m_eKind = 0;
  s->m_bListed = true;
  s->m_bThisComputer = bThis;
  s->m_eState = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
  if (!bOnline) s->m_tOfflineSince = CTime(static_cast<int64_t>(time(nullptr)) - 3600);
  auto mp = std::make_unique<ZemoMountPoint>();
  mp->m_sName = pszName;
  mp->m_bThisComputer = bThis;
  mp->m_mp_state.m_mount_status = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
  s->m_mountPoints[sUrl] = std::move(mp);
  ZemoMountedServer* p = s.get();
  g_ListedServers[sUrl] = std::move(s);
  return p;
}

// Builds and shows the dashboard and returns its My Computers tab with the
// listed computers in it (null, with a failure, when it is missing).
inline CMyComputersTab* ShowMyComputersTab(CZemoDashboardDlg& dash) {
  TAV::CStringT<char> sErr;
  EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
  EXPECT_TRUE(dash.CreateAndShow());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
  auto* p = dynamic_cast<CMyComputersTab*>(dash.GetTab(dash.GetTabIndex("devices")));
  EXPECT_NE(p, nullptr);
  if (p != nullptr) p->UpdateServerList();
  return p;
}

}  // namespace zemo::test
