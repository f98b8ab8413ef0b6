// Tests of the SMB2/3 client against a real smbd (Samba) started by each
// test on a free loopback port: negotiation of every dialect, sign-in with
// the right and a wrong password, signing and encryption, the shared
// connection registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "smb/tav-smb-connection.h"
#include "smb/tests/smbd-peer.h"
#include "testsupport/temp-dir.h"

using Str = TAV::CStringT<char>;
using zemo::test::CSmbdPeer;
using zemo::test::CTempDir;

namespace {

struct SmbdFixture {
  CTempDir tmp;
  CSmbdPeer smbd{tmp.Path()};
};

void ConfigureProxy(TavSmbConnectionProxy& proxy, const CSmbdPeer& smbd,
                    const std::string& sPassword) {
  proxy.m_nPort = static_cast<uint16_t>(smbd.Port());
  proxy.m_sUserName = smbd.User().c_str();
  proxy.m_sPassword = sPassword.c_str();
  proxy.SetTimeout(20);
}

struct DialectRow {
  const char* pszMax;
  int32_t nDialect;
};

}  // namespace

// Each server maximum gives the dialect the client offers up to it: 3.0
// is not among the offered dialects, so a server that stops at 3.0 is
// reached with 2.10.
TEST(Smb2Smbd, NegotiatesEachDialectAndSignsIn) {
  const DialectRow rows[] = {{"SMB2_02", 0x0202},
                             {"SMB2_10", 0x0210},
                             {"SMB3_00", 0x0210},
                             {"SMB3_02", 0x0302},
                             {"SMB3_11", 0x0311}};
  for (const DialectRow& row : rows) {
    SCOPED_TRACE(row.pszMax);
    SmbdFixture f;
    f.smbd.m_sMaxProtocol = row.pszMax;
    std::string sWhy;
    if (!f.smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
    TavSmbConnectionProxy proxy;
    ConfigureProxy(proxy, f.smbd, f.smbd.Password());
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(proxy.Connect("127.0.0.1", nullptr, err, sErr)) << sErr.GetRawString();
    TavSmbSharedConnection* pShared = proxy.GetSharedConnection();
    ASSERT_NE(pShared, nullptr);
    EXPECT_EQ(pShared->GetDialect(), row.nDialect);
    EXPECT_NE(pShared->GetSessionID(), 0u);
    EXPECT_FALSE(proxy.IsSMB1());
    EXPECT_TRUE(proxy.IsConnectedWithTree(0));
    Str sInfo = proxy.GetServerInfo();
    EXPECT_NE(strstr(sInfo.GetRawString(), "[Linux] SMB "), nullptr) << sInfo.GetRawString();
    EXPECT_NE(strstr(sInfo.GetRawString(), TavSmbDialectToString(row.nDialect).GetRawString()),
              nullptr);
    // Samba names itself in the challenge's target information.
    EXPECT_FALSE(proxy.GetServerSuppliedServerName().IsEmpty());
    EXPECT_EQ(proxy.GetMaxTransferUnit() >= 0x10000u, true);
  }
}

// A wrong password is refused with the NT status text and the kind the
// status table gives; the client neither falls back to another method nor
// asks to reconnect with NTLMv1.
TEST(Smb2Smbd, WrongPasswordIsRefusedWithoutFallback) {
  SmbdFixture f;
  std::string sWhy;
  if (!f.smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  TavSmbConnectionProxy proxy;
  ConfigureProxy(proxy, f.smbd, "not-the-password");
  TavTermErr err;
  Str sErr;
  ASSERT_FALSE(proxy.Connect("127.0.0.1", nullptr, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Logon Failure (0xc000006d)");
  EXPECT_EQ(err, static_cast<TavErrType>(7));
  EXPECT_EQ(proxy.GetReconnectReason(), TavSmbReconnect_None);
  EXPECT_EQ(proxy.GetSharedConnection(), nullptr);
  EXPECT_EQ(TavSmbConnectionProxy::RegistrySize(), 0u);
}

namespace {
struct LogLines : ICopyCallbacks {
  std::vector<std::string> lines;
  void cbLog(eLogLevel, const Str& s, void*) override { lines.push_back(s.GetRawString()); }
};
}  // namespace

// A refused NTLMv2 logon never turns into NTLMv1 by itself: only the
// server's own setting allows the retry, and both outcomes are logged.
TEST(Smb2Smbd, NtlmV1FallbackOnlyBehindTheServerSetting) {
  for (bool bAllowed : {false, true}) {
    SCOPED_TRACE(bAllowed);
    TavSmbConnectionProxy proxy;
    proxy.m_sServerName = "old-nas";
    proxy.m_eReconnectReason = TavSmbReconnect_NTLMv1;
    proxy.m_bAllowNtlmV1 = bAllowed;
    LogLines log;
    EXPECT_EQ(proxy.AcceptNtlmV1Fallback(&log), bAllowed);
    EXPECT_EQ(proxy.m_bNtlmV1Fallback, bAllowed);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], bAllowed ? "SMB: old-nas refused the NTLMv2 logon; retrying with "
                                       "NTLMv1 as this server's setting allows"
                                     : "SMB: old-nas refused the NTLMv2 logon; NTLMv1 is not "
                                       "allowed for this server");
  }
  // No reason, no fallback, whatever the setting.
  TavSmbConnectionProxy proxy;
  proxy.m_bAllowNtlmV1 = true;
  EXPECT_FALSE(proxy.AcceptNtlmV1Fallback(nullptr));
  EXPECT_FALSE(proxy.m_bNtlmV1Fallback);
}

// A proxy joins a live connection only when it was made with the same
// settings: one that asks for the NTLMv1 logon neither shares a
// connection made without it nor changes that connection's setting (its
// workers and a session setup in progress read the settings).
TEST(Smb2Smbd, AProxyNeverChangesTheSettingsOfASharedConnection) {
  SmbdFixture f;
  std::string sWhy;
  if (!f.smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
  TavSmbConnectionProxy first;
  ConfigureProxy(first, f.smbd, f.smbd.Password());
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(first.Connect("127.0.0.1", nullptr, err, sErr)) << sErr.GetRawString();
  TavSmbSharedConnection* pShared = first.GetSharedConnection();
  ASSERT_NE(pShared, nullptr);
  {
    TavSmbConnectionProxy same;
    ConfigureProxy(same, f.smbd, f.smbd.Password());
    ASSERT_TRUE(same.Connect("127.0.0.1", nullptr, err, sErr)) << sErr.GetRawString();
    EXPECT_EQ(same.GetSharedConnection(), pShared);
  }
  TavSmbConnectionProxy v1;
  ConfigureProxy(v1, f.smbd, f.smbd.Password());
  v1.m_bNtlmV1Fallback = true;
  const bool bV1 = v1.Connect("127.0.0.1", nullptr, err, sErr);  // smbd may refuse NTLMv1
  if (bV1) {
    EXPECT_NE(v1.GetSharedConnection(), pShared);
  }
  EXPECT_FALSE(pShared->m_bNtlmV1Fallback);
  EXPECT_EQ(first.GetSharedConnection(), pShared);
}

// The server name probe negotiates and signs in anonymously on a
// connection of its own: the server's NetBIOS name, its type and dialect.
// A server that refuses the anonymous logon gives no name, though its
// type was found; one that maps unknown users to guest answers.
TEST(Smb2Smbd, ServerNameProbe) {
  for (bool bGuest : {false, true}) {
    SCOPED_TRACE(bGuest);
    CTempDir tmp;
    CSmbdPeer smbd(tmp.Path());
    smbd.m_sExtraGlobal = "netbios name = PROBED-NAS\n";
    if (bGuest) smbd.m_sExtraGlobal += "map to guest = Bad User\n";
    std::string sWhy;
    if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
    TavSmbSharedConnection probe;
    probe.m_nPort = static_cast<uint16_t>(smbd.Port());
    Str sName, sDescr, sErr;
    EnTavSmbServerType eType = TavSmbServer_Windows;
    TavTermErr err;
    bool bOk = probe.ServerNameProbe("127.0.0.1", 5000, nullptr, sName, eType, sDescr, err, sErr);
    EXPECT_EQ(bOk, bGuest) << sErr.GetRawString();
    EXPECT_EQ(eType, TavSmbServer_Linux);
    EXPECT_STREQ(sDescr.GetRawString(), "SMB 3.1.1");
    EXPECT_STREQ(sName.GetRawString(), bGuest ? "PROBED-NAS" : "");
    if (!bGuest) {
      EXPECT_STREQ(sErr.GetRawString(), "Logon Failure (0xc000006d)");
    }
    EXPECT_FALSE(probe.IsConnected());
  }
}
