// file-server-session-rights-test.cpp: every open mode that may change a
// file, and every other verb that writes, passes the write rights: the
// account's read-only mode, the grant's read-only flag and the protection
// of the system folders. Regression: "OpenFile" with disposition 16 (open
// always) and read access skipped the write check, so a read-only account
// created files, as root even in "/etc". Each case is posted through the
// real session over the real local file system and checked on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "backends/local/home-file-sys.h"
#include "backends/local/unix-file-sys.h"
#include "fileserver/tests/file-server-session-fixture.h"

namespace zemo::test {
namespace {

// One open mode of "rws-mode": its disposition, its access and whether it
// may change the file (and so needs the write rights).
struct OpenMode {
  const char* pszLabel;
  int nMode;
  bool bWrites;
};

const OpenMode kModes[] = {
    {"open existing (0), read", 0, false},
    {"open existing (0), write", 1, true},
    {"open existing (0), read-write", 2, true},
    {"open existing (8), read", 8, false},
    {"open existing (8), write", 8 | 1, true},
    {"open existing (8), read-write", 8 | 2, true},
    {"create new, read", 4, true},
    {"create new, write", 4 | 1, true},
    {"create new, read-write", 4 | 2, true},
    {"open always, read", 16, true},
    {"open always, write", 16 | 1, true},
    {"open always, read-write", 16 | 2, true},
    {"truncate existing, read", 32, true},
    {"truncate existing, write", 32 | 1, true},
    {"truncate existing, read-write", 32 | 2, true},
    {"create always, read", 64, true},
    {"create always, write", 64 | 1, true},
    {"create always, read-write", 64 | 2, true},
    {"the mounter's read (520)", 520, false},
    {"the cache's create (516)", 516, true},
};

int Disposition(int nMode) { return nMode & 0xFC; }

// What the open of an existing file and of a missing one do when allowed.
bool CreatesMissing(int nMode) {
  const int n = Disposition(nMode);
  return n == 4 || n == 16 || n == 64;
}
bool Truncates(int nMode) {
  const int n = Disposition(nMode);
  return n == 32 || n == 64;
}
bool FailsOnExisting(int nMode) { return Disposition(nMode) == 4; }

std::string Slurp(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

// Every item below `sFolder` with its mode (and so its type), modification
// time, owner and, for a file, its contents: what a write could change.
std::map<std::string, std::string> Snapshot(const std::string& sFolder) {
  std::map<std::string, std::string> items;
  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(sFolder)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    std::string sWhat = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtime) + " " +
                        std::to_string(st.st_uid);
    if (S_ISREG(st.st_mode)) sWhat += " " + Slurp(e.path().string());
    items[e.path().string().substr(sFolder.size())] = sWhat;
  }
  return items;
}

// The session's file system is a home file system with two targets over
// folders of the temporary folder: "docs" (the fixture's "root",
// writable) and "ro" (the folder "rofolder", granted read-only).
class FileServerRights : public FileServerSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FileServerSessionTest::SetUp());
    ASSERT_EQ(mkdir(m_dir.File("rofolder").c_str(), 0755), 0);
    m_dir.Write("rofolder/a.txt", "alpha");
    auto* pFS = new HomeFileSys;
    QzHomeConnTarget docs, ro;
    docs.FolderName = "docs";
    docs.TargetUrl = C("file://" + m_dir.File("root"));
    ro.FolderName = "ro";
    ro.TargetUrl = C("file://" + m_dir.File("rofolder"));
    ro.ReadOnly = 1;
    ASSERT_TRUE(pFS->AddTarget(docs));
    ASSERT_TRUE(pFS->AddTarget(ro));
    ASSERT_NO_FATAL_FAILURE(ReplaceFS(pFS));
  }

  void ReplaceFS(QzFileSys* pFS, const QzFolderCoords& coords = QzFolderCoords()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_session.FreeFS();
    m_session.m_pFS = pFS;
    m_session.m_coords = coords;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(pFS->ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
  }

  // Opens `sPath` with the mode through "OpenFile" or "OpenFileEx" and
  // closes it again when it opened.
  CQztpReply Open(const std::string& sVerb, const std::string& sPath, int nMode) {
    CHeaderList headers = {{"dix", "7"}, {"rws-mode", std::to_string(nMode)}};
    if (sVerb == "OpenFileEx") headers.push_back({"info-mode", "0"});
    CQztpReply r = Post(sVerb, sPath, headers);
    if (r.nStatus == 200) Post("CloseFile", sPath, {{"dix", "7"}});
    return r;
  }
};

TEST_F(FileServerRights, OpenModesThatMayChangeAFileNeedTheWriteRights) {
  struct Setup {
    const char* pszLabel;
    const char* pszFolder;  // the served path of the folder
    const char* pszLocal;   // its folder in the temporary folder
    bool bAccountReadOnly;
    const char* pszKind;  // of a refusal
    const char* pszReason;
  } const setups[] = {
      {"read-only account", "/docs", "root", true, "9",
       "Read-only mode: copying files is not allowed"},
      {"read-only grant", "/ro", "rofolder", false, "7",
       "Read-only mode: write operations are not allowed"},
      {"allowed", "/docs", "root", false, nullptr, nullptr},
  };
  int nName = 0;
  for (const Setup& setup : setups) {
    m_account.ReadOnly = setup.bAccountReadOnly;
    for (const char* pszVerb : {"OpenFile", "OpenFileEx"}) {
      for (const OpenMode& mode : kModes) {
        SCOPED_TRACE(std::string(setup.pszLabel) + ", " + pszVerb + ", " + mode.pszLabel);
        const std::string sLocal = std::string(setup.pszLocal) + "/";
        const std::string sOld = "old" + std::to_string(++nName) + ".txt";
        const std::string sNew = "new" + std::to_string(nName) + ".txt";
        m_dir.Write(sLocal + sOld, "OLD");
        const CQztpReply rOld =
            Open(pszVerb, std::string(setup.pszFolder) + "/" + sOld, mode.nMode);
        const CQztpReply rNew =
            Open(pszVerb, std::string(setup.pszFolder) + "/" + sNew, mode.nMode);
        const bool bRefused = mode.bWrites && setup.pszReason != nullptr;
        if (bRefused) {
          for (const CQztpReply* r : {&rOld, &rNew}) {
            EXPECT_EQ(r->nStatus, 500);
            EXPECT_EQ(r->Kind(), setup.pszKind);
            EXPECT_EQ(r->Reason(), setup.pszReason);
          }
          EXPECT_EQ(m_dir.Read(sLocal + sOld), "OLD") << "not truncated";
          EXPECT_FALSE(Exists(m_dir.File(sLocal + sNew))) << "not created";
          continue;
        }
        // Allowed: the mode does what it says on disk.
        EXPECT_EQ(rOld.nStatus, FailsOnExisting(mode.nMode) ? 500 : 200) << rOld.Reason();
        EXPECT_EQ(m_dir.Read(sLocal + sOld), Truncates(mode.nMode) ? "" : "OLD");
        EXPECT_EQ(rNew.nStatus, CreatesMissing(mode.nMode) ? 200 : 500) << rNew.Reason();
        EXPECT_EQ(Exists(m_dir.File(sLocal + sNew)), CreatesMissing(mode.nMode));
      }
    }
  }
}

// A malformed mode is a bad request before any right is looked at.
TEST_F(FileServerRights, MalformedModesAreBadRequestsForEveryAccount) {
  const struct {
    const char* pszMode;
    const char* pszReason;
  } cases[] = {
      {"3", "bad RW mode"},  {"12", "bad open disposition"},  {"19", "bad RW mode"},
      {"35", "bad RW mode"}, {"128", "bad open disposition"},
  };
  for (bool bReadOnly : {false, true}) {
    m_account.ReadOnly = bReadOnly;
    for (const auto& c : cases) {
      CQztpReply r = Post("OpenFile", "/docs/fresh.txt", {{"dix", "7"}, {"rws-mode", c.pszMode}});
      EXPECT_EQ(r.nStatus, 400) << c.pszMode << " read-only=" << bReadOnly;
      EXPECT_EQ(r.Reason(), c.pszReason) << c.pszMode << " read-only=" << bReadOnly;
    }
  }
  EXPECT_FALSE(Exists(m_dir.File("root/fresh.txt")));
}

// The system folders cannot be written as root from a test, so the session
// serves the whole computer and opens below a folder of "/etc" that does
// not exist: a refusal of the guard (kind 7) is told apart from what the
// disk answers (not found, kind 17), and nothing can be made either way.
TEST_F(FileServerRights, ProtectedAccountsOpenNothingForWritingInSystemFolders) {
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file:///";
  ASSERT_NO_FATAL_FAILURE(ReplaceFS(new UnixFileSys, coords));
  const std::string sAbsent = "/etc/zemo-absent-" + std::to_string(getpid());
  ASSERT_FALSE(Exists(sAbsent));
  for (bool bProtect : {true, false}) {
    m_account.ProtectSystem = bProtect;
    for (const OpenMode& mode : kModes) {
      SCOPED_TRACE(std::string(mode.pszLabel) + (bProtect ? ", protected" : ", unprotected"));
      const CQztpReply r = Open("OpenFile", sAbsent + "/f", mode.nMode);
      EXPECT_EQ(r.nStatus, 500);
      if (bProtect && mode.bWrites) {
        EXPECT_EQ(r.Kind(), "7");
        EXPECT_EQ(r.Reason(), "Skip operation that would damage system: " + sAbsent + "/f");
      } else {
        EXPECT_EQ(r.Kind(), "17") << r.Reason();
      }
    }
  }
  EXPECT_FALSE(Exists(sAbsent));
  // Outside the system folders a protected account writes as before.
  const std::string sFile = m_dir.File("root/made.txt");
  if (sFile.rfind("/var/", 0) != 0 && sFile.rfind("/private/", 0) != 0) {
    m_account.ProtectSystem = true;
    EXPECT_EQ(Open("OpenFile", sFile, 64 | 2).nStatus, 200);
    EXPECT_TRUE(Exists(sFile));
  }
}

// Every verb that writes refuses a read-only account and a read-only grant,
// and the served folders stay exactly as they were.
TEST_F(FileServerRights, NoWritingVerbChangesAReadOnlyFolder) {
  const std::string sMap = "[m(\n:4:evil|!1<x>)]";
  const struct {
    const char* pszVerb;
    CHeaderList headers;
    std::string sBody;
  } verbs[] = {
      {"OpenFile", {{"dix", "3"}, {"rws-mode", "16"}}, ""},
      {"OpenFileEx", {{"dix", "3"}, {"rws-mode", "18"}, {"info-mode", "0"}}, ""},
      {"SetFileLength", {{"dix", "2"}, {"length", "0"}}, ""},
      {"SetFileLengthEx", {{"dix", "2"}, {"length", "0"}, {"info-mode", "1"}}, ""},
      {"WriteBuf", {{"dix", "2"}}, "x"},
      {"WriteBufPosn", {{"dix", "2"}, {"position", "0"}}, "x"},
      {"WriteBufPosnEx", {{"dix", "2"}, {"position", "0"}, {"info-mode", "1"}}, "x"},
      {"UploadFileBlock-CompareCRC", {}, "0 5 00\n"},
      {"UploadFileBlock-SendBlocks", {{"same-old-new", "1"}}, "!0 1 00\nx"},
      {"SetAttributes", {{"attributes", "0"}}, ""},
      {"SetFileModTime", {{"mod-time", "1000000000"}}, ""},
      {"SetFileModTimeEx", {{"mod-time", "1000000000"}, {"info-mode", "1"}}, ""},
      {"SetFileModTimeByHandle", {{"dix", "2"}, {"mod-time", "1000000000"}}, ""},
      {"SetFileModTimeByHandleEx",
       {{"dix", "2"}, {"mod-time", "1000000000"}, {"info-mode", "1"}},
       ""},
      {"SetFileLengthByName", {{"length", "0"}}, ""},
      {"SetFileLengthByNameEx", {{"length", "0"}, {"info-mode", "1"}}, ""},
      {"SetFolderModTime", {{"mod-time", "1000000000"}}, ""},
      {"MoveFile", {{"dest", "@/moved.txt"}}, ""},
      {"MoveFileEx", {{"dest", "@/moved.txt"}, {"info-mode", "3"}}, ""},
      {"MoveFolder", {{"dest", "@/moved"}}, ""},
      {"MoveFolderEx", {{"dest", "@/moved"}, {"info-mode", "3"}}, ""},
      {"CopyFileFs", {{"dest", "@/copy.txt"}}, ""},
      {"DeleteFile", {}, ""},
      {"DeleteFileEx", {{"info-mode", "2"}}, ""},
      {"DeleteLink", {}, ""},
      {"DeleteLinkEx", {{"info-mode", "2"}}, ""},
      {"DeleteFolder", {}, ""},
      {"DeleteFolderEx", {{"info-mode", "2"}}, ""},
      {"MakeFolder", {}, ""},
      {"MakeFolderEx", {{"info-mode", "3"}}, ""},
      {"CreateLink", {{"target", "a.txt"}}, ""},
      {"CreateLinkEx", {{"target", "a.txt"}, {"info-mode", "3"}}, ""},
      {"SetFileOwner", {{"owner", "0"}}, ""},
      {"SetFileOwnerByHandle", {{"dix", "2"}, {"owner", "0"}}, ""},
      {"SetFileOwnerACL", {}, "u::rwx"},
      {"SetFileACL", {}, "u::rwx"},
      {"SetExtendedAttrs", {}, sMap},
      {"SetExtendedAttrsEx", {{"info-mode", "1"}}, sMap},
  };
  const struct {
    const char* pszLabel;
    const char* pszFolder;
    const char* pszLocal;
    bool bAccountReadOnly;
    const char* pszKind;
  } setups[] = {
      {"read-only account", "/docs", "root", true, "9"},
      {"read-only grant", "/ro", "rofolder", false, "7"},
  };
  ASSERT_EQ(mkdir(m_dir.File("rofolder/sub").c_str(), 0755), 0);
  for (const auto& setup : setups) {
    m_account.ReadOnly = setup.bAccountReadOnly;
    const std::string sFolder = setup.pszFolder;
    const std::string sLocal = m_dir.File(setup.pszLocal);
    // Descriptors 0 and 2 open for reading, as a client would have them.
    ASSERT_EQ(Post("OpenFile", sFolder + "/a.txt", {{"dix", "2"}}).nStatus, 200);
    ASSERT_EQ(Post("OpenDownload", sFolder + "/a.txt").nStatus, 200);
    const auto before = Snapshot(sLocal);
    for (const auto& v : verbs) {
      // "UploadFileBlock-CompareCRC" runs the account's write check but only
      // reads: the grant has nothing to refuse (the snapshot still counts).
      const bool bReadsOnly = std::string(v.pszVerb) == "UploadFileBlock-CompareCRC";
      for (const char* pszItem : {"/a.txt", "/sub", "/fresh"}) {
        CHeaderList headers = v.headers;
        for (auto& [sName, sValue] : headers)
          if (sValue[0] == '@') sValue = sFolder + sValue.substr(1);
        SCOPED_TRACE(std::string(setup.pszLabel) + ": " + v.pszVerb + " " + pszItem);
        const CQztpReply r = Post(v.pszVerb, sFolder + pszItem, headers, v.sBody);
        if (bReadsOnly && !setup.bAccountReadOnly) continue;
        EXPECT_EQ(r.nStatus, 500) << r.Reason();
        EXPECT_EQ(r.Kind(), setup.pszKind) << r.Reason();
        EXPECT_EQ(r.Reason().rfind("Read-only mode: ", 0), 0u) << r.Reason();
      }
    }
    EXPECT_EQ(Snapshot(sLocal), before) << setup.pszLabel;
    Post("CloseFile", sFolder + "/a.txt", {{"dix", "2"}});
    Post("CloseFile", sFolder + "/a.txt", {{"dix", "0"}});
  }
}

}  // namespace
// The verbs that change an open file by its descriptor check the rights of
// the file the descriptor holds as well as of the path the request names: a
// file opened for reading in a read-only folder keeps its time and owner
// when the request names a writable path beside the descriptor.
TEST_F(FileServerRights, DescriptorVerbsCheckTheFileTheDescriptorHolds) {
  const std::string sLocal = m_dir.File("rofolder/a.txt");
  struct stat before;
  ASSERT_EQ(stat(sLocal.c_str(), &before), 0);
  const struct {
    const char* pszVerb;
    CHeaderList headers;
  } verbs[] = {
      {"SetFileModTimeByHandle", {{"dix", "2"}, {"mod-time", "1000000000"}}},
      {"SetFileModTimeByHandleEx", {{"dix", "2"}, {"mod-time", "1000000000"}, {"info-mode", "1"}}},
      {"SetFileOwnerByHandle", {{"dix", "2"}, {"owner", "65534:65534"}}},
  };
  for (const auto& v : verbs) {
    CQztpReply open = Post("OpenFile", "/ro/a.txt", {{"dix", "2"}, {"rws-mode", "0"}});
    ASSERT_EQ(open.nStatus, 200) << open.Header("reason");
    CQztpReply r = Post(v.pszVerb, "/docs/other.txt", v.headers);
    EXPECT_EQ(r.nStatus, 500) << v.pszVerb << ": " << r.Header("reason");
    EXPECT_EQ(r.Header("x-tav-err"), "7") << v.pszVerb << ": " << r.Header("reason");
    Post("CloseFile", "/ro/a.txt", {{"dix", "2"}});
    struct stat after;
    ASSERT_EQ(stat(sLocal.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime) << v.pszVerb;
    EXPECT_EQ(after.st_uid, before.st_uid) << v.pszVerb;
  }
  // A descriptor of a writable file still takes the change.
  m_dir.Write("root/w.txt", "w");
  ASSERT_EQ(Post("OpenFile", "/docs/w.txt", {{"dix", "4"}, {"rws-mode", "0"}}).nStatus, 200);
  CQztpReply ok = Post("SetFileModTimeByHandle", "/docs/w.txt", {{"dix", "4"}, {"mod-time", "1000000000"}});
  EXPECT_EQ(ok.nStatus, 200) << ok.Header("reason");
  Post("CloseFile", "/docs/w.txt", {{"dix", "4"}});
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("root/w.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

}  // namespace zemo::test
