// The served folders model: its conversion to and from a home mapping, its
// validation, the default folder and the automatically served volumes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "programs/zemo/setup/zm-remote-file-access.h"

namespace {

using CStr = TAV::CStringT<char>;
using Folder = CRemoteFileAccessPage::Folder;
using Model = CRemoteFileAccessPage::Model;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

Folder F(const char* pszName, const char* pszPath, bool bReadOnly = false) {
  Folder f;
  f.m_sName = pszName;
  f.m_sPath = pszPath;
  f.m_bReadOnly = bReadOnly;
  return f;
}

QzServAccountHomeMap Map(std::initializer_list<std::pair<const char*, const char*>> entries) {
  QzServAccountHomeMap map;
  for (const auto& [name, target] : entries) map.Map().SetAt(CStr(name), CStr(target));
  return map;
}

TEST(RemoteFileAccessModel, HomeMappingEntriesAreCheckedOneByOne) {
  struct Case {
    const char* pszName;
    const char* pszTarget;
    const char* pszErr;
  } cases[] = {
      {"", "W/x", "HomeMapping contains an empty folder name"},
      {"Docs", "W", "HomeMapping contains an empty target for: Docs"},
      {"Docs", "", "HomeMapping contains an empty target for: Docs"},
      {"Docs", "Xfile:///x", "HomeMapping contains an unknown access mode for: Docs"},
      {"Docs", "wfile:///x", "HomeMapping contains an unknown access mode for: Docs"},
      {"Docs", "Rsmb://host/share", "HomeMapping contains a non-file target for: Docs"},
      {"Docs", "Rfile://", "HomeMapping contains an invalid file target for: Docs"},
  };
  for (const auto& c : cases) {
    Model model;
    model.m_aFolders.Add(F("Keep", "/keep"));
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(model.LoadFromHomeMapping(Map({{c.pszName, c.pszTarget}}), err, sErr))
        << c.pszTarget;
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), c.pszErr);
    ASSERT_EQ(model.m_aFolders.GetCount(), 1u);  // unchanged
    EXPECT_EQ(S(model.m_aFolders[0].m_sName), "Keep");
  }
}

TEST(RemoteFileAccessModel, DuplicatesInAMappingAreRefused) {
  Model model;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_FALSE(
      model.LoadFromHomeMapping(Map({{"Docs", "Wfile:///a"}, {"docs", "Wfile:///b"}}), err, sErr));
  const std::string s = S(sErr);
  EXPECT_TRUE(s == "HomeMapping contains duplicate folder names: docs" ||
              s == "HomeMapping contains duplicate folder names: Docs")
      << s;
  // One trailing slash does not make another folder; a letter case does.
  EXPECT_FALSE(model.LoadFromHomeMapping(
      Map({{"A", "Wfile:///Users/ann/"}, {"B", "Rfile:///Users/ann"}}), err, sErr));
  EXPECT_EQ(S(sErr).rfind("HomeMapping contains a duplicate folder path: /Users/ann", 0), 0u)
      << S(sErr);
  ASSERT_TRUE(model.LoadFromHomeMapping(
      Map({{"A", "Wfile:///Users/Ann"}, {"B", "RFILE:///Users/ann"}}), err, sErr))
      << S(sErr);
  EXPECT_EQ(model.m_nSource, Model::kSourceMapping);
  ASSERT_EQ(model.m_aFolders.GetCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Folder& f = model.m_aFolders[i];
    if (S(f.m_sName) == "A") {
      EXPECT_EQ(S(f.m_sPath), "/Users/Ann");
      EXPECT_FALSE(f.m_bReadOnly);
    } else {
      EXPECT_EQ(S(f.m_sPath), "/Users/ann");
      EXPECT_TRUE(f.m_bReadOnly);
    }
  }
}

TEST(RemoteFileAccessModel, ConversionValidatesTheList) {
  struct Case {
    std::vector<Folder> folders;
    const char* pszErr;
  } cases[] = {
      {{}, "Select at least one home folder before continuing."},
      {{F("", "/a")}, "File Server Root contains an empty folder name"},
      {{F("A", "")}, "File Server Root contains an empty path for: A"},
      {{F("Docs", "/a"), F("DOCS", "/b")},
       "File Server Root contains duplicate folder names: DOCS"},
      {{F("A", "/x//y/"), F("B", "/x/y")},
       "File Server Root contains a duplicate folder path: /x/y"},
  };
  for (const auto& c : cases) {
    Model model;
    for (const auto& f : c.folders) model.m_aFolders.Add(f);
    QzServAccountHomeMap map = Map({{"Old", "W/old"}});
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(model.ConvertToHomeMapping(map, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), c.pszErr);
    EXPECT_EQ(map.Map().GetCount(), 1u);  // the caller's mapping is kept
  }
}

TEST(RemoteFileAccessModel, NestedFoldersAreReportedInPairs) {
  Model model;
  model.m_aFolders.Add(F("Ann", "/Users/ann"));
  model.m_aFolders.Add(F("Root", "/", true));
  model.m_aFolders.Add(F("Annex", "/Users/annex"));
  QzServAccountHomeMap map;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_FALSE(model.ConvertToHomeMapping(map, err, sErr));
  const std::string sDash = " \xE2\x80\x94 ";
  const std::string sPair1 = "\"Root\"" + sDash + "/" + sDash + "Read Only\ncontains\n\"Ann\"" +
                             sDash + "/Users/ann" + sDash + "Read/Write";
  const std::string sPair2 = "\"Root\"" + sDash + "/" + sDash + "Read Only\ncontains\n\"Annex\"" +
                             sDash + "/Users/annex" + sDash + "Read/Write";
  EXPECT_EQ(S(sErr),
            "The selected home folders overlap:\n\n" + sPair1 + "\n\n" + sPair2 +
                "\n\nA nested home folder is already accessible through another home folder. "
                "When access modes differ, the same files can be reached with different "
                "permissions.\n\nRemove one home folder from each overlapping pair or select "
                "non-overlapping home folders before continuing.");
  // Siblings whose names share a beginning do not overlap.
  EXPECT_FALSE(F("A", "/Users/ann").IsAncestorOf(F("B", "/Users/annex")));
  EXPECT_TRUE(F("A", "/Users/ann/").IsAncestorOf(F("B", "/Users/ann/x")));
  EXPECT_FALSE(F("A", "/Users/ann").IsAncestorOf(F("B", "/Users/ann/")));
}

TEST(RemoteFileAccessModel, ConversionWritesOneTargetPerFolderAndLoadsBack) {
  Model model;
  model.m_aFolders.Add(F("Home", "/Users/ann", true));
  model.m_aFolders.Add(F("Work", "/srv/work"));
  QzServAccountHomeMap map;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(model.ConvertToHomeMapping(map, err, sErr)) << S(sErr);
  ASSERT_EQ(map.Map().GetCount(), 2u);
  CStr sTarget;
  ASSERT_TRUE(map.Map().Lookup(CStr("Home"), sTarget));
  EXPECT_EQ(S(sTarget), "Rfile:///Users/ann");
  ASSERT_TRUE(map.Map().Lookup(CStr("Work"), sTarget));
  EXPECT_EQ(S(sTarget), "Wfile:///srv/work");
  Model back;
  ASSERT_TRUE(back.LoadFromHomeMapping(map, err, sErr)) << S(sErr);
  EXPECT_TRUE(back == model);
  back.m_bShowNetworkShares = true;
  EXPECT_FALSE(back == model);
}

TEST(RemoteFileAccessModel, InitTakesTheMappingOrTheProfileFolder) {
  const char* pszHome = std::getenv("HOME");
  ASSERT_NE(pszHome, nullptr);
  const std::string sSaved = pszHome;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  // The user running the tests: HOME wins over the account database.
  const std::string sUser = std::to_string(getuid());
  setenv("HOME", "/tmp/ann/", 1);
  {
    Model model;
    QzServAccount user;  // no mapping
    user.ShowNetworkShares = true;
    ASSERT_TRUE(model.Init(&user, CStr(sUser.c_str()), err, sErr)) << S(sErr);
    EXPECT_EQ(model.m_nSource, Model::kSourceDefault);
    ASSERT_EQ(model.m_aFolders.GetCount(), 1u);
    EXPECT_EQ(S(model.m_aFolders[0].m_sName), "ann");
    EXPECT_EQ(S(model.m_aFolders[0].m_sPath), "/tmp/ann");
    EXPECT_FALSE(model.m_aFolders[0].m_bReadOnly);
    EXPECT_TRUE(model.m_bShowNetworkShares);
    // Initialised once: a second call keeps the contents.
    setenv("HOME", "/tmp/bob", 1);
    ASSERT_TRUE(model.Init(nullptr, CStr(sUser.c_str()), err, sErr));
    EXPECT_EQ(S(model.m_aFolders[0].m_sName), "ann");
  }
  setenv("HOME", "/", 1);
  {
    Model model;
    EXPECT_FALSE(model.Init(nullptr, CStr(sUser.c_str()), err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), "Cannot get the user profile folder name from: ");
    EXPECT_EQ(model.m_nSource, Model::kSourceNone);
  }
  setenv("HOME", sSaved.c_str(), 1);
  {
    Model model;
    QzServAccount user;
    user.HomeMapping = Map({{"Docs", "Rfile:///srv/docs"}});
    user.ShowHiddenAndSystemFiles = true;
    ASSERT_TRUE(model.Init(&user, CStr("nobody-at-all"), err, sErr)) << S(sErr);
    EXPECT_EQ(model.m_nSource, Model::kSourceMapping);
    ASSERT_EQ(model.m_aFolders.GetCount(), 1u);
    EXPECT_TRUE(model.m_aFolders[0].m_bReadOnly);
    EXPECT_TRUE(model.m_bShowHiddenAndSystemFiles);
    Model bad;
    user.HomeMapping = Map({{"Docs", "Xfile:///srv/docs"}});
    EXPECT_FALSE(bad.Init(&user, CStr(), err, sErr));
    EXPECT_EQ(S(sErr),
              "Cannot load existing Remote File Access model: "
              "HomeMapping contains an unknown access mode for: Docs");
    Model unknown;
    EXPECT_FALSE(unknown.Init(nullptr, CStr("no-such-user-zemo"), err, sErr));
    EXPECT_EQ(S(sErr).rfind("Cannot get the user profile folder for Remote File Access: ", 0), 0u);
  }
}

bool TestDrives(QzHomeConnTargets& list, TavTermErr&, CStr&) {
  QzHomeConnTarget t;
  t.FolderName = "";
  t.DisplayName = "Stick";
  t.TargetUrl = "file:///media/stick";
  t.ReadOnly = 1;
  list.Add(t);
  return true;
}

bool TestShares(const CStr& sUser, TAV::CTavArray<ZmNetworkShare>& shares, TavTermErr&, CStr&) {
  EXPECT_EQ(S(sUser), "ann");
  const char* names[][2] = {
      {"music", "/mnt/music"}, {"Music", "/mnt/music2"}, {"Work", "/srv/work/"}};
  for (const auto& n : names) {
    ZmNetworkShare s;
    s.m_target.FolderName = n[0];
    s.m_sMountPath = n[1];
    shares.Add(s);
  }
  return true;
}

bool FailingShares(const CStr&, TAV::CTavArray<ZmNetworkShare>&, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "no table";
  return false;
}

TEST(RemoteFileAccessModel, AutomaticVolumesAreListedAfterTheFoldersWithUniqueNames) {
  ZmSetRemoteFileAccessListers(&TestDrives, &TestShares);
  Model model;
  model.m_aFolders.Add(F("Music", "/home/ann/Music"));
  model.m_aFolders.Add(F("Work", "/srv/work"));
  TAV::CTavArray<Folder> list;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(model.GetAvailableFolders(CStr("ann"), list, err, sErr));
  EXPECT_EQ(list.GetCount(), 2u);  // both options off
  model.m_bShowNonSystemDrives = model.m_bShowNetworkShares = true;
  ASSERT_TRUE(model.GetAvailableFolders(CStr("ann"), list, err, sErr)) << S(sErr);
  std::vector<std::string> got;
  for (size_t i = 0; i < list.GetCount(); ++i)
    got.push_back(S(list[i].m_sName) + "|" + S(list[i].m_sPath) + "|" +
                  (list[i].m_bReadOnly ? "R" : "W"));
  EXPECT_EQ(got, (std::vector<std::string>{"Music|/home/ann/Music|W", "Work|/srv/work|W",
                                           "Stick|/media/stick|R", "music (2)|/mnt/music|W",
                                           "Music (3)|/mnt/music2|W"}));
  EXPECT_EQ(model.m_aFolders.GetCount(), 2u);
  ZmSetRemoteFileAccessListers(&TestDrives, &FailingShares);
  EXPECT_FALSE(model.GetAvailableFolders(CStr("ann"), list, err, sErr));
  EXPECT_EQ(S(sErr), "Cannot list network shares: no table");
  ZmSetRemoteFileAccessListers(nullptr, nullptr);
}

}  // namespace
