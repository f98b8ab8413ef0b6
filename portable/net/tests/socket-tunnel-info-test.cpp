// socket-tunnel-info-test.cpp: tunnel descriptions and groups: their texts,
// the dialog's checks, the Tic records (FORMAT.md's examples) and the
// members of a group.
#include "portable/net/tav-socket-tunnel-info.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/sys/tav-log.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

TavSocketClientTunnelInfo Tunnel(uint16_t nLocal, const char* pszHost, uint16_t nRemote,
                                 const char* pszComment = "", bool bSocks = false,
                                 bool bEnabled = true) {
  TavSocketClientTunnelInfo t;
  t.m_nLocalPort = nLocal;
  t.m_sRemoteHost = pszHost;
  t.m_nRemotePort = nRemote;
  t.m_sComment = pszComment;
  t.m_bSocks = bSocks;
  t.m_bEnabled = bEnabled;
  return t;
}

std::string Write(const TavSocketClientTunnelInfoSet& set) {
  CStr s;
  TavStrStream stream(s);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(stream.Open(false, err, sErr));
  EXPECT_TRUE(set.PutTic(stream, err, sErr)) << sErr.GetRawString();
  return s.GetRawString();
}

bool Read(const std::string& sData, TavSocketClientTunnelInfoSet& set, CStr& sErr) {
  CStr s(sData.c_str());
  TavStrStream stream(s);
  TavTermErr err;
  return stream.Open(true, err, sErr) && set.GetTic(stream, err, sErr);
}

TEST(SocketTunnelInfo, Texts) {
  const struct {
    const char* pszLabel;
    TavSocketClientTunnelInfo tunnel;
    const char* pszText;
  } cases[] = {
      {"plain", Tunnel(8080, "intranet", 80), "8080 -> intranet:80"},
      {"with a comment", Tunnel(2222, "10.0.0.5", 22, "ssh"), "ssh: 2222 -> 10.0.0.5:22"},
      {"SOCKS", Tunnel(1080, "", 0, "", true), "1080 -> *"},
      {"disabled", Tunnel(8080, "intranet", 80, "x", false, false), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tunnel.StrA(), c.pszText) << c.pszLabel;
  EXPECT_FALSE(Tunnel(8080, "intranet", 80).IsEmpty());
  EXPECT_TRUE(Tunnel(1080, "", 0, "", true).IsEmpty()) << "a SOCKS tunnel has no remote end";
}

TEST(SocketTunnelInfo, DialogChecks) {
  const struct {
    const char* pszLabel;
    TavSocketClientTunnelInfo tunnel;
    const char* pszErr;  // "" passes
  } cases[] = {
      {"complete", Tunnel(8080, "intranet", 80), ""},
      {"SOCKS needs no remote end", Tunnel(1080, "", 0, "", true), ""},
      {"no local port", Tunnel(0, "intranet", 80), "Empty Local Port"},
      {"SOCKS without a local port", Tunnel(0, "", 0, "", true), "Empty Local Port"},
      {"no remote host", Tunnel(8080, "", 80), "Empty Remote host"},
      {"no remote port", Tunnel(8080, "intranet", 0), "Empty Remote port"},
  };
  for (const auto& c : cases) {
    TavTermErr err;
    CStr sErr;
    const bool bOk = c.tunnel.CheckOptions(err, sErr);
    EXPECT_EQ(bOk, *c.pszErr == 0) << c.pszLabel;
    if (!bOk) {
      EXPECT_EQ(sErr, c.pszErr) << c.pszLabel;
      EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
    }
  }
}

TEST(SocketTunnelInfo, GroupTexts) {
  TavSocketClientTunnelInfoSet set;
  set.m_sDescription = "office";
  TavSocketClientTunnelInfo off = Tunnel(8080, "intranet", 80, "", false, false);
  set.AddNewTunnel(off);
  EXPECT_EQ(set.StrA(true), "office: ") << "all disabled";
  EXPECT_EQ(set.StrA(false), "");
  TavSocketClientTunnelInfo socks = Tunnel(1080, "", 0, "", true);
  set.AddNewTunnel(socks);
  EXPECT_EQ(set.StrA(true), "office: 1080 -> *");
  TavSocketClientTunnelInfo ssh = Tunnel(2222, "h", 22);
  set.AddNewTunnel(ssh);
  const CStr s = set.StrA(false);
  EXPECT_TRUE(s == "1080 -> *\n2222 -> h:22" || s == "2222 -> h:22\n1080 -> *") << s.GetRawString();
}

// FORMAT.md's example, byte for byte.
TEST(SocketTunnelInfo, RecordOfOneTunnelIsTheDocumentedOne) {
  TavSocketClientTunnelInfoSet set;
  set.m_sName = "home";
  set.m_sDescription = "NAS";
  TavSocketClientTunnelInfo t = Tunnel(8080, "nas", 80, "web");
  set.AddNewTunnel(t);
  EXPECT_EQ(Write(set),
            "[a:4:home|c:3:NAS|t(\n[a=1|b:5:p8080|c:3:web|d=0|i:0:|l=8080|h:3:nas|p=80|])]");
}

TEST(SocketTunnelInfo, GroupsSurviveTheRoundTrip) {
  const struct {
    const char* pszLabel;
    std::vector<TavSocketClientTunnelInfo> tunnels;
  } cases[] = {
      {"no tunnels", {}},
      {"one plain", {Tunnel(8080, "intranet", 80)}},
      {"SOCKS and disabled", {Tunnel(1080, "", 0, "", true), Tunnel(22, "h", 22, "c", false, false)}},
      {"bytes that need no escaping", {Tunnel(65535, "a|b:c]d\n", 65535, "[x]")}},
      {"interface text kept", [] {
         TavSocketClientTunnelInfo t = Tunnel(5900, "vnc", 5900);
         t.m_sInterface = "127.0.0.1";
         return std::vector<TavSocketClientTunnelInfo>{t};
       }()},
  };
  for (const auto& c : cases) {
    TavSocketClientTunnelInfoSet set;
    set.m_sName = "group";
    set.m_sDescription = c.pszLabel;
    for (auto t : c.tunnels) set.AddNewTunnel(t);
    TavSocketClientTunnelInfoSet back;
    CStr sErr;
    ASSERT_TRUE(Read(Write(set), back, sErr)) << c.pszLabel << ": " << sErr.GetRawString();
    EXPECT_TRUE(back == set) << c.pszLabel;
    for (__POSITION* pos = set.m_tunnels.GetStartPosition(); pos != nullptr;) {
      const auto* p = set.m_tunnels.GetNext(pos);
      const auto* pBack = back.m_tunnels.Lookup(p->m_key);
      ASSERT_NE(pBack, nullptr) << c.pszLabel;
      EXPECT_EQ(pBack->m_value.m_sName, p->m_value.m_sName) << c.pszLabel << ": names kept";
    }
  }
}

TEST(SocketTunnelInfo, UnknownMembersAreSkippedAndAbsentOnesKeepTheirDefaults) {
  TavSocketClientTunnelInfoSet set;
  CStr sErr;
  ASSERT_TRUE(Read("[a:1:g|z:2:xx|t(\n[b:2:p1|l=1|q[x=5|]y=3|])w=7|]", set, sErr))
      << sErr.GetRawString();
  const auto* p = set.m_tunnels.Lookup("p1");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->m_value.m_bEnabled) << "absent 'a' keeps the default";
  EXPECT_EQ(p->m_value.m_nLocalPort, 1);
  EXPECT_EQ(set.m_sName, "g");
}

TEST(SocketTunnelInfo, BadRecordsFail) {
  const struct {
    const char* pszLabel;
    const char* pszData;
  } cases[] = {
      {"no opening bracket", "a:1:g|]"},
      {"tunnel list without its parenthesis", "[t[b:1:x|]]"},
      {"cut inside a tunnel", "[t(\n[b:2:p1|l=1"},
      {"a port beyond 16 bits", "[t(\n[l=65536|])]"},
  };
  for (const auto& c : cases) {
    TavSocketClientTunnelInfoSet set;
    CStr sErr;
    EXPECT_FALSE(Read(c.pszData, set, sErr)) << c.pszLabel;
    EXPECT_FALSE(sErr.IsEmpty()) << c.pszLabel;
  }
}

TEST(SocketTunnelInfo, NamesThatDifferInCaseReadAsOneTunnelTheLaterOne) {
  zemo::test::CTempDir dir;
  g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
  g_lf.m_pLogFile->SetLogName("tunnels.log");
  TavSocketClientTunnelInfoSet set;
  CStr sErr;
  const bool bOk =
      Read("[a:1:g|t(\n[b:5:p8080|l=8080|h:1:a|p=1|]\n[b:5:P8080|l=8080|h:1:b|p=2|])]", set, sErr);
  g_lf.m_pLogFile->SetLogName("");
  ASSERT_TRUE(bOk) << sErr.GetRawString();
  EXPECT_EQ(set.m_tunnels.GetCount(), 1u);
  const auto* p = set.m_tunnels.Lookup("p8080");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_value.m_sRemoteHost, "b");
  const char* pszLine = "TIC_GET_OBJ_KEY_MAP: key already in map: TavSocketClientTunnelInfo: P8080";
  EXPECT_EQ(sErr, pszLine);
  EXPECT_NE(dir.Read("tunnels.log").find(pszLine), std::string::npos);
}

TEST(SocketTunnelInfoSet, AddNewTunnelNamesByPortAndReplacesIgnoringCase) {
  TavSocketClientTunnelInfoSet set;
  TavSocketClientTunnelInfo a = Tunnel(8080, "a", 1), b = Tunnel(8080, "b", 2);
  set.AddNewTunnel(a);
  set.AddNewTunnel(b);
  EXPECT_EQ(a.m_sName, "p8080") << "the caller's object keeps the name";
  EXPECT_EQ(set.m_tunnels.GetCount(), 1u);
  EXPECT_EQ(set.m_tunnels.Lookup("p8080")->m_value.m_sRemoteHost, "b");

  TavSocketClientTunnelInfoSet upper;
  TavSocketClientTunnelInfo old = Tunnel(8080, "old", 1);
  old.m_sName = "P8080";
  upper.m_tunnels.SetAt("P8080", old);
  TavSocketClientTunnelInfo fresh = Tunnel(8080, "new", 2);
  upper.AddNewTunnel(fresh);
  ASSERT_EQ(upper.m_tunnels.GetCount(), 1u);
  __POSITION* pos = upper.m_tunnels.GetStartPosition();
  const auto* p = upper.m_tunnels.GetNext(pos);
  EXPECT_EQ(p->m_key, "P8080") << "the key keeps its spelling";
  EXPECT_EQ(p->m_value.m_sName, "p8080");
  EXPECT_EQ(p->m_value.m_sRemoteHost, "new");
}

TEST(SocketTunnelInfoSet, CopyAndEmpty) {
  TavSocketClientTunnelInfoSet set;
  set.m_sName = "n";
  set.m_sDescription = "d";
  TavSocketClientTunnelInfo t = Tunnel(1, "h", 2);
  set.AddNewTunnel(t);
  TavSocketClientTunnelInfoSet empty;
  set.Copy(empty);
  EXPECT_TRUE(set.m_tunnels.IsEmpty());
  EXPECT_TRUE(set == empty);

  set.AddNewTunnel(t);
  set.m_sName = "n";
  TavSocketClientTunnelInfoSet copy(set);
  EXPECT_TRUE(copy == set);
  copy.m_tunnels.Lookup("p1")->m_value.m_nRemotePort = 3;
  EXPECT_FALSE(copy == set) << "the copy owns its tunnels";
  copy.Empty();
  EXPECT_TRUE(copy.m_sName.IsEmpty() && copy.m_tunnels.IsEmpty());

  // The name takes no part in a tunnel's equality.
  TavSocketClientTunnelInfo u = t;
  u.m_sName = "other";
  EXPECT_TRUE(u == t);
}

}  // namespace
