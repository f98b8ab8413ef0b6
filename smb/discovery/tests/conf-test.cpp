// conf-test.cpp: smb.conf files of the forms found in the field read into
// the global settings and the shares, their errors, and the server type
// guess.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "smb/discovery/tav-smb-conf.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using Str = TAV::CStringT<char>;

std::string Users(const CTavSet<Str>& set) {
  std::vector<std::string> v;
  for (__POSITION* pos = set.GetStartPosition(); pos != nullptr;)
    v.push_back(set.GetNextKey(pos).GetRawString());
  std::sort(v.begin(), v.end());
  std::string s;
  for (auto& x : v) s += x + " ";
  return s;
}

// One line per share: "name|path|comment|browsable public available
// writable|valid users".
std::string Shares(const CTavSMBConf& conf) {
  std::string s;
  for (__POSITION* pos = conf.m_shares.GetHeadPosition(); pos != nullptr;) {
    const CTavSMBConfShare& sh = conf.m_shares.GetNext(pos);
    s += std::string(sh.m_sName.GetRawString()) + "|" + sh.m_sPath.GetRawString() + "|" +
         sh.m_sComment.GetRawString() + "|" + (sh.m_bBrowsable ? "1" : "0") +
         (sh.m_bPublic ? "1" : "0") + (sh.m_bAvailable ? "1" : "0") + (sh.m_bWritable ? "1" : "0") +
         "|" + Users(sh.m_validUsers) + "\n";
  }
  return s;
}

TEST(SmbConf, RealWorldForms) {
  struct {
    const char* pszWhat;
    const char* pszText;
    const char* pszWorkgroup;
    const char* pszShares;
  } cases[] = {
      {"comments and blank lines only", "# a comment\n   ; another\n\n\t\n", "", ""},
      {"Debian's default layout",
       "[global]\n   workgroup = WORKGROUP\n   server string = %h server (Samba)\n"
       "   log file = /var/log/samba/log.%m\n[homes]\n   comment = Home Directories\n"
       "   browseable = no\n[printers]\n   path = /var/spool/samba\n"
       "[print$]\n   comment = Printer Drivers\n   path = /var/lib/samba/printers\n"
       "   read only = yes\n   guest ok = no\n",
       "WORKGROUP", "print$|/var/lib/samba/printers|Printer Drivers|1010|\n"},
      {"a header with blanks and text after it", "[ data ] ; the data share\npath = /srv/data\n",
       "", "data|/srv/data||1010|\n"},
      {"synonyms and any case",
       "[GLOBAL]\nWorkGroup=HOME\n[media]\nDirectory = /srv/media\nBrowsable = No\n"
       "Public = YES\navailable = no\nwriteable = yes\n",
       "HOME", "media|/srv/media||0101|\n"},
      {"continued lines",
       "[global]\n  workgroup = CON\\\nTINUED\n[team]\n  path = /srv/team\n"
       "  valid users = alice, \\\n    bob \"carol\"\n",
       "CONTINUED", "team|/srv/team||1010|alice bob carol \n"},
      {"read only no makes a share writable", "[w]\nread only = no\n[r]\nread only = yes\n", "",
       "w|||1011|\nr|||1010|\n"},
      {"lines before the first section and unknown keys",
       "stray = line\n[global]\nworkgroup = W\nunknown key = x\n[s]\nvfs objects = acl_xattr "
       "recycle\nfruit:metadata = stream\n",
       "W", "s|||1010|\n"},
  };
  for (const auto& c : cases) {
    CTempDir dir;
    dir.Write("smb.conf", c.pszText);
    CTavSMBConf conf;
    TavTermErr err;
    Str sErr;
    ASSERT_TRUE(conf.Load(dir.File("smb.conf").c_str(), err, sErr))
        << c.pszWhat << ": " << sErr.GetRawString();
    EXPECT_STREQ(conf.m_sWorkgroup.GetRawString(), c.pszWorkgroup) << c.pszWhat;
    EXPECT_EQ(Shares(conf), c.pszShares) << c.pszWhat;
  }
}

TEST(SmbConf, GlobalValuesAndMasks) {
  CTempDir dir;
  dir.Write("smb.conf",
            "[global]\nrealm = EXAMPLE.ORG\nnetbios name = FILES\nprotocol = SMB3\n"
            "guest account = nobody\ncreate mask = 0744\ndirectory mode =\n");
  CTavSMBConf conf;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(conf.Load(dir.File("smb.conf").c_str(), err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(conf.m_sRealm.GetRawString(), "EXAMPLE.ORG");
  EXPECT_STREQ(conf.m_sNetbiosName.GetRawString(), "FILES");
  EXPECT_STREQ(conf.m_sMaxProtocol.GetRawString(), "SMB3");
  EXPECT_STREQ(conf.m_sGuestAccount.GetRawString(), "nobody");
  EXPECT_EQ(conf.m_nCreateMask, 484u);
  EXPECT_EQ(conf.m_nDirectoryMask, 0u);
  std::string sDump = conf.StrA().GetRawString();
  EXPECT_NE(sDump.find("create mask = 744\n"), std::string::npos) << sDump;
  EXPECT_NE(sDump.find("Shares (count=0):"), std::string::npos) << sDump;
}

TEST(SmbConf, IncludesNestAndResolveFromTheLoadedFilesFolder) {
  CTempDir dir;
  // Four levels below the loaded file; each relative include is taken from
  // the folder of the loaded (outermost) file.
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  dir.Write("smb.conf", "[global]\nworkgroup = TOP\ninclude = sub/one.conf\n[after]\npath = /a\n");
  dir.Write("sub/one.conf", "include = \"sub/two.conf\"\n");
  dir.Write("sub/two.conf", "include = sub/three.conf\n");
  dir.Write("sub/three.conf", "include = sub/four.conf\n");
  dir.Write("sub/four.conf", "[deep]\npath = /deep\n");
  CTavSMBConf conf;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(conf.Load(dir.File("smb.conf").c_str(), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(Shares(conf), "deep|/deep||1010|\nafter|/a||1010|\n");
  dir.Write("sub/four.conf", "include = sub/five.conf\n");
  dir.Write("sub/five.conf", "[five]\n");
  EXPECT_FALSE(conf.Load(dir.File("smb.conf").c_str(), err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "include depth exceeded in 'include = sub/five.conf'");
  EXPECT_EQ(conf.m_shares.GetCount(), 0u) << "a failed load leaves the object empty";
  EXPECT_TRUE(conf.m_sWorkgroup.IsEmpty());
}

TEST(SmbConf, Errors) {
  struct {
    const char* pszText;
    const char* pszErr;
  } cases[] = {
      {"[data\npath = /x\n", "unterminated section name '[data'"},
      {"[s]\npath = /x \\\n", "expected another line (got EOF) after line continuation"},
      {"[s]\nbrowseable = true\n",
       "reading share 's': bad boolean param 'browseable' value 'true' in section 's'"},
      {"[s]\njust a line\n",
       "reading share 's': missing = in parameter line 'just a line' of "
       "section 's'"},
      {"[global]\nno equals\n",
       "reading global section: missing = in parameter line 'no equals' of global section"},
      {"[]\n", "empty section name"},
      {"include path\n", "expected = after include in 'include path'"},
      {"include =\n", "expected path after include in 'include ='"},
  };
  for (const auto& c : cases) {
    CTempDir dir;
    dir.Write("smb.conf", c.pszText);
    CTavSMBConf conf;
    TavTermErr err;
    Str sErr;
    EXPECT_FALSE(conf.Load(dir.File("smb.conf").c_str(), err, sErr)) << c.pszText;
    EXPECT_STREQ(sErr.GetRawString(), c.pszErr) << c.pszText;
    EXPECT_EQ(err, TavTErr_Failure) << c.pszText;
  }
  CTempDir dir;
  dir.Write("smb.conf", "[global]\ncreate mask = 0799\n");
  CTavSMBConf conf;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(conf.Load(dir.File("smb.conf").c_str(), err, sErr));
  std::string s = sErr.GetRawString();
  EXPECT_EQ(
      s.rfind("reading global section: bad create mask '0799': bad OctalUInt32(A) number in ", 0),
      0u)
      << s;
  dir.Write("inc.conf", "include = missing.conf\n");
  EXPECT_FALSE(conf.Load(dir.File("inc.conf").c_str(), err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString())
                .rfind("opening included file from 'include = missing.conf': ", 0),
            0u)
      << sErr.GetRawString();
  EXPECT_FALSE(conf.Load(dir.File("none.conf").c_str(), err, sErr)) << "no such file";
}

TEST(SmbServerType, FromMechanisms) {
  struct {
    std::vector<const char*> mechs;
    const char* pszText;
  } cases[] = {
      {{"NTLMSSP"}, "[Linux]"},
      {{"MS KRB5", "NTLMSSP"}, "[Windows]"},
      {{"NTLMSSP", "LKDC", "NEGOEX"}, "[macOS]"},
      {{"NEGOEX", "LKDC"}, "[Windows]"},
      {{}, "[Windows]"},
  };
  for (const auto& c : cases) {
    TAV::CTavList<Str> list;
    for (const char* p : c.mechs) list.AddTail(p);
    EXPECT_STREQ(TavSmbServerTypeToString(TavSmbDetectServerType(list)).GetRawString(), c.pszText);
  }
  EXPECT_STREQ(TavSmbServerTypeToString(3).GetRawString(), "unknown");
}

}  // namespace
}  // namespace zemo::test
