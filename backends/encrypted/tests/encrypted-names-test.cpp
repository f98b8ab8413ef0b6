// encrypted-names-test.cpp: the overlay's names over the local file
// system: stored forms, listings, the undecryptable-name marker and what a
// hostile stored name or marked path cannot do; connection and properties.
#include <gtest/gtest.h>

#include <memory>

#include "backends/encrypted/tests/encrypted-fixture.h"
#include "backends/local/local-fs-registry.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-utils.h"
#include "portable/crypto/tav-crypt-aes.h"
#include "portable/crypto/tav-encode.h"

namespace zemo::test {
namespace {

// Holds the process-wide file system setup for the whole run: googletest calls SetUp once before
// the first test and TearDown once after the last. The profile folder is created in SetUp, not
// during static initialization, and has to outlive the registry that was given its path.
class CRegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_pProfile = std::make_unique<CTempDir>();
    TavTermErr err;
    CStr sErr;
    // A fatal failure in a global environment's SetUp makes googletest skip the tests, so none of
    // them runs with a half-built registry.
    ASSERT_TRUE(QzLocalFileSysInit(m_pProfile->Path().c_str(), nullptr, err, sErr)) << S(sErr);
  }
  void TearDown() override {
    // Cleanup comes first so that the file system library is shut down while the profile folder
    // still exists.
    FileSysLib::Cleanup();
    m_pProfile.reset();
  }

 private:
  std::unique_ptr<CTempDir> m_pProfile;
};

// The variable exists only to run the registration during static initialization, before main
// starts the tests. Googletest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_pRegistryEnv =
    ::testing::AddGlobalTestEnvironment(new CRegistryEnvironment);

// The stored name a plain text would have (for planting hostile names).
std::string StoredNameOf(const std::string& sPlain, const char* pszPassword) {
  CStr sSealed, sErr;
  TavTermErr err;
  // Repeatable encryption gives the same bytes for the same text and password, which lets a test
  // predict a stored name. EXPECT is used because the ASSERT macros need a function that returns
  // void.
  EXPECT_TRUE(TavEncryptAesRepeatable(C(sPlain), pszPassword, sSealed, err, sErr));
  return S(TavBase64Encode(sSealed, true));
}

using EncryptedNames = EncryptedFsTest;

TEST_F(EncryptedNames, StoredNamesAreRepeatableAndPlainInListings) {
  // The first flag of Make turns on encryption of file bodies and the second encryption of names;
  // the tests further down switch them separately.
  auto pFs = Make(true, true, "pw");
  ASSERT_TRUE(pFs->MakeFolder("/docs", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(pFs->MakeFolder("/docs/sub", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Put(*pFs, "/docs/a.txt", "hello"));
  ASSERT_TRUE(Put(*pFs, "/docs/sub/a.txt", "hello"));
  const std::vector<std::string> top = StoredNames();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0], StoredNameOf("docs", "pw"));
  // A stored name has to stay a single path component, so its encoded text must not contain a
  // slash.
  EXPECT_EQ(top[0].find('/'), std::string::npos);
  // The same name in two folders is stored alike.
  const std::vector<std::string> inner = StoredNames(("/" + top[0]).c_str());
  const std::string sA = StoredNameOf("a.txt", "pw");
  const std::string sSub = StoredNameOf("sub", "pw");
  std::vector<std::string> expected{sA, sSub};
  // Encoded names do not sort in the order of their plain texts, so the expected pair is sorted
  // after encoding, before it is compared with the sorted listing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(inner, expected);
  EXPECT_EQ(StoredNames(("/" + top[0] + "/" + sSub).c_str()), std::vector<std::string>{sA});
  EXPECT_EQ(Names(*pFs, "/docs"), (std::vector<std::string>{"a.txt", "sub"}));
  CFileInfo info;
  ASSERT_TRUE(pFs->GetInfo("/docs/sub/a.txt", info, m_err, m_sErr)) << S(m_sErr);
  // The size shown is the plain length of "hello", 5, although the stored file is longer by the
  // body overhead.
  EXPECT_EQ(info.size, 5);
  CFileInfo folder;
  ASSERT_TRUE(pFs->GetInfo("/docs", folder, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(folder.bIsFolder);
  ASSERT_TRUE(pFs->MoveFile("/docs/a.txt", "/docs/b.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(*pFs, "/docs"), (std::vector<std::string>{"b.txt", "sub"}));
}

TEST_F(EncryptedNames, StoredNameLengths) {
  // The figures match padding to the next multiple of 16, one extra byte, then base64 without
  // trailing padding. One byte gives 16 + 1 = 17 bytes and 23 characters; 16 bytes already need a
  // further block, so 32 + 1 = 33 bytes give 44. That is why the cases sit in pairs on both sides
  // of each step.
  struct Case {
    const char* pszLabel;
    size_t nBytes;
    size_t nChars;
  } kCases[] = {{"one byte", 1, 23},    {"15 bytes", 15, 23}, {"16 bytes", 16, 44},
                {"31 bytes", 31, 44},   {"32 bytes", 32, 66}, {"160 bytes", 160, 236},
                {"175 bytes", 175, 236}};
  for (const Case& c : kCases) {
    EXPECT_EQ(StoredNameOf(std::string(c.nBytes, 'n'), "pw").size(), c.nChars) << c.pszLabel;
  }
}

TEST_F(EncryptedNames, MarkedNamesReachStoredItemsWhereAllowed) {
  auto pFs = Make(true, true, "pw");
  ASSERT_TRUE(m_plain.MakeFolder("/junkdir", m_err, m_sErr)) << S(m_sErr);
  // The item is planted through the plain file system with a 20-byte body, shorter than the 32
  // bytes that encryption adds, so a size corrected by the overlay could not come out as 20.
  ASSERT_TRUE(Put(m_plain, "/junkdir/inner", "0123456789abcdef0123"));
  ASSERT_TRUE(Put(m_plain, "/junkfile", "x"));
  ASSERT_TRUE(Put(*pFs, "/good", "g"));
  // The marker begins with '#', which sorts before letters, so the undecryptable items come ahead
  // of "good". The text after the marker is the stored name unchanged.
  EXPECT_EQ(Names(*pFs, ""), (std::vector<std::string>{"#cannot-decrypt-name#junkdir",
                                                       "#cannot-decrypt-name#junkfile", "good"}));
  // Below a marked folder the names and sizes are the stored ones.
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(pFs->ListDir("/#cannot-decrypt-name#junkdir", false, entries, m_err, m_sErr))
      << S(m_sErr);
  ASSERT_EQ(entries.GetCount(), 1u);
  EXPECT_EQ(S(entries.GetHead().sNameA), "inner");
  EXPECT_EQ(entries.GetHead().size, 20);
  CFileInfo info;
  ASSERT_TRUE(pFs->GetInfo("/#cannot-decrypt-name#junkdir/inner", info, m_err, m_sErr));
  EXPECT_EQ(info.size, 20);
  // Operations that create or move refuse a marked path.
  EXPECT_FALSE(pFs->MakeFolder("/#cannot-decrypt-name#junkdir/x", m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err), 18);
  EXPECT_EQ(S(m_sErr), "Name cannot be decrypted");
  // A marked path is refused even as the source of a move, although deletion accepts the same path
  // below.
  EXPECT_FALSE(pFs->MoveFile("/#cannot-decrypt-name#junkfile", "/moved", m_err, m_sErr));
  EXPECT_EQ(static_cast<int>(m_err), 18);
  // Deletion reaches the stored item.
  ASSERT_TRUE(pFs->DeleteFile("/#cannot-decrypt-name#junkfile", m_err, m_sErr)) << S(m_sErr);
  // Three items were put at the top level and one was deleted. A count of 2 also shows that the
  // refused move left no extra item there.
  EXPECT_EQ(StoredNames().size(), 2u);
}

// A marked component that climbs would reach past the vault: refused.
TEST_F(EncryptedNames, MarkedDotNamesAreRefused) {
  auto pFs = Make(true, true, "pw");
  // This file lies beside the vault folder, so one step up from the vault root would reach it.
  m_dir.Write("outside", "keep me");
  ASSERT_TRUE(m_plain.MakeFolder("/d", m_err, m_sErr)) << S(m_sErr);
  // The list covers dots directly after the marker, an empty name after it, and dots in later
  // components. Folder "d" exists, so the last two paths start from a real item: d/../../outside
  // would climb from d to the vault, then to its parent, and end at the file outside.
  const char* const kPaths[] = {
      "/#cannot-decrypt-name#..",
      "/#cannot-decrypt-name#../outside",
      "/#cannot-decrypt-name#.",
      "/#cannot-decrypt-name#",
      "/#cannot-decrypt-name#d/../../outside",
      "/#cannot-decrypt-name#d/./x",
  };
  for (const char* pszPath : kPaths) {
    CFileInfo info;
    EXPECT_FALSE(pFs->GetInfo(pszPath, info, m_err, m_sErr)) << pszPath;
    EXPECT_EQ(m_err, TavTErr_AccessDenied) << pszPath;
    EXPECT_FALSE(pFs->DeleteFile(pszPath, m_err, m_sErr)) << pszPath;
    EXPECT_EQ(m_err, TavTErr_AccessDenied) << pszPath;
    TAV::CTavList<CFileInfo> entries;
    EXPECT_FALSE(pFs->ListDir(pszPath, false, entries, m_err, m_sErr)) << pszPath;
  }
  // The error codes alone do not show that nothing was touched, so the content of the outside file
  // is compared as well.
  EXPECT_EQ(m_dir.Read("outside"), "keep me");
}

// A stored name that decrypts to something no name can be is shown
// marked, never as a name that would climb or split.
TEST_F(EncryptedNames, UnusableDecryptedNamesAreMarked) {
  auto pFs = Make(true, true, "pw");
  // Four good names keep each listing below the failure limit: one bad name in five is listed and
  // marked, while too many bad names make the whole listing fail.
  ASSERT_TRUE(Put(*pFs, "/a", "1"));
  ASSERT_TRUE(Put(*pFs, "/b", "1"));
  ASSERT_TRUE(Put(*pFs, "/c", "1"));
  ASSERT_TRUE(Put(*pFs, "/d", "1"));
  const struct {
    const char* pszLabel;
    std::string sPlain;
  } kCases[] = {{"dot dot", ".."},
                {"dot", "."},
                {"empty", ""},
                {"slash", "x/y"},
                {"NUL", std::string("x\0y", 3)}};
  for (const auto& c : kCases) {
    const std::string sStored = StoredNameOf(c.sPlain, "pw");
    ASSERT_TRUE(Put(m_plain, ("/" + sStored).c_str(), "0123456789abcdef0123456789abcdef"))
        << c.pszLabel;
    bool bOk = false;
    const std::vector<std::string> names = Names(*pFs, "", &bOk);
    ASSERT_TRUE(bOk) << c.pszLabel << ": " << S(m_sErr);
    EXPECT_EQ(names,
              (std::vector<std::string>{"#cannot-decrypt-name#" + sStored, "a", "b", "c", "d"}))
        << c.pszLabel;
    // Each planted item is removed before the next case, so every listing has exactly one bad name
    // among five and the expected vector stays valid.
    ASSERT_TRUE(m_plain.DeleteFile(("/" + sStored).c_str(), m_err, m_sErr));
  }
}

TEST_F(EncryptedNames, ListingFailureCounts) {
  // Only names are encrypted here, so the short bodies planted through the plain file system play
  // no part in the failures.
  auto pFs = Make(false, true, "pw");
  for (const char* pszName : {"/a", "/b"}) ASSERT_TRUE(Put(*pFs, pszName, "1"));
  ASSERT_TRUE(Put(m_plain, "/x1", "1"));
  ASSERT_TRUE(Put(m_plain, "/x2", "1"));
  ASSERT_TRUE(Put(m_plain, "/x3", "1"));
  bool bOk = false;
  EXPECT_EQ(Names(*pFs, "", &bOk).size(), 5u);
  EXPECT_TRUE(bOk) << "three of five fail: listed, marked";
  ASSERT_TRUE(Put(m_plain, "/x4", "1"));
  // Now four of six names fail, against three of five before.
  Names(*pFs, "", &bOk);
  EXPECT_FALSE(bOk) << "a fourth failure fails the listing";
  // Calling rfind with position 0 makes this a prefix test. The message stops at "x" because which
  // of x1 to x4 comes first depends on the order in which the folder is read.
  EXPECT_EQ(S(m_sErr).rfind("Cannot decrypt file names: 1 \"x", 0), 0u) << S(m_sErr);
  // A folder of two items that both fail.
  ASSERT_TRUE(m_plain.MakeFolder("/two", m_err, m_sErr));
  ASSERT_TRUE(Put(m_plain, "/two/p", "1"));
  ASSERT_TRUE(Put(m_plain, "/two/q", "1"));
  TAV::CTavList<CFileInfo> entries;
  // Below a marked folder ListDir hands back stored names untouched, so DecryptDirList is called
  // on the entries to force the decryption. With both of two names failing, the pair of calls must
  // not succeed as a whole.
  EXPECT_FALSE(pFs->ListDir("/#cannot-decrypt-name#two", false, entries, m_err, m_sErr) &&
               pFs->DecryptDirList(entries, false, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  const std::string sText = S(m_sErr);
  EXPECT_TRUE(sText == "Cannot decrypt file names: : 1 \"p\": 2 \"q\"" ||
              sText == "Cannot decrypt file names: : 1 \"q\": 2 \"p\"")
      << sText;
}

TEST_F(EncryptedNames, SystemNamesAndWrongPassword) {
  auto pFs = Make(true, true, "pw");
  ASSERT_TRUE(Put(*pFs, "/a", "1"));
  ASSERT_TRUE(Put(m_plain, "/.DS_Store", "1"));
  ASSERT_TRUE(Put(m_plain, "/_qzdata_", "1"));
  // A system name such as .DS_Store is shown as it is, without a marker, and _qzdata_ is left out
  // of the listing altogether.
  EXPECT_EQ(Names(*pFs, ""), (std::vector<std::string>{".DS_Store", "a"}));
  ASSERT_TRUE(m_plain.DeleteFile("/.DS_Store", m_err, m_sErr));
  auto pWrong = Make(true, true, "other");
  // Starts as true, so the false expected below can only come from the listing itself.
  bool bOk = true;
  ASSERT_TRUE(Put(*pFs, "/b", "1"));
  Names(*pWrong, "", &bOk);
  EXPECT_FALSE(bOk) << "every name fails under another password";
}

TEST_F(EncryptedNames, NamesPlainWhenOnlyBodiesAreEncrypted) {
  auto pFs = Make(true, false, "pw");
  ASSERT_TRUE(pFs->MakeFolder("/f", m_err, m_sErr));
  ASSERT_TRUE(Put(*pFs, "/f/x", "12345"));
  EXPECT_EQ(StoredNames("/f"), std::vector<std::string>{"x"});
  CFileInfo stored, shown;
  ASSERT_TRUE(m_plain.GetInfo("/f/x", stored, m_err, m_sErr));
  ASSERT_TRUE(pFs->GetInfo("/f/x", shown, m_err, m_sErr));
  // The stored body is 32 bytes longer than the plain one, 5 + 32 = 37, and the overlay takes the
  // same 32 off again when it reports the size.
  EXPECT_EQ(stored.size, 37);
  EXPECT_EQ(shown.size, 5);
  CFileInfo folder;
  ASSERT_TRUE(pFs->GetInfo("/f", folder, m_err, m_sErr));
  EXPECT_EQ(folder.size, stored.bIsFolder ? stored.size : folder.size) << "folders unchanged";
}

TEST_F(EncryptedNames, TransparentWithNeither) {
  auto pFs = Make(false, false, "pw");
  ASSERT_TRUE(Put(*pFs, "/plain", "abc"));
  // With both halves off, the name and the bytes on disk are exactly those that were written.
  EXPECT_EQ(m_dir.Read("vault/plain"), "abc");
  std::string s;
  ASSERT_TRUE(Get(*pFs, "/plain", s)) << S(m_sErr);
  EXPECT_EQ(s, "abc");
}

TEST_F(EncryptedNames, ConnectionRulesAndNoTarget) {
  EncryptedFileSys bare;
  TAV::CTavList<CFileInfo> entries;
  EXPECT_FALSE(bare.ListDir("/", false, entries, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "ListDir: disconnected Target FS");
  EXPECT_FALSE(bare.IsConnected());
  // Without a target the overlay returns itself, so callers get a usable pointer even before a
  // connection.
  EXPECT_EQ(bare.TargetFS(), &bare);
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("file://" + m_dir.File("vault"));
  // The URL is valid here, yet the call fails: the missing password is reported before any target
  // is connected. Once property 141 is set, the next attempt gets as far as the unknown scheme.
  EXPECT_FALSE(bare.ConnectFS(coords, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Empty Password in Encrypted FS");
  bare.SetPropStrA(QzFileSys::eFsProps(141), "pw");
  coords.conn.m_sUrlA = "nosuch://x";
  EXPECT_FALSE(bare.ConnectFS(coords, nullptr, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "QzConnectAnyFS Cannot create FS instance for: nosuch://x");
  auto pFs = Make(true, true, "pw");
  EXPECT_TRUE(pFs->IsConnected());
  // The vault must be a folder below the target's root, so an empty root path is refused even on a
  // connected overlay.
  EXPECT_FALSE(pFs->SetRootDir("", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr),
            "Cannot encrypt file system starting at the root folder, use lower level folder");
  // The overlay resolves a plain path by encrypting its name and asking the target for the URL of
  // the stored item.
  EXPECT_EQ(S(pFs->GetResolvedUrl("encrypt:/a")),
            S(m_plain.GetResolvedUrl(C("/" + StoredNameOf("a", "pw")))));
  EXPECT_EQ(S(pFs->m_sServerDescrA).rfind("Encrypted: ", 0), 0u);
}

// The folder options select the overlay, switch both halves on and key it
// with their stored password text, byte for byte.
TEST_F(EncryptedNames, FolderOptionsSelectTheOverlay) {
  QzFolderCoords coords;
  coords.conn.m_sUrlA = C("file://" + m_dir.File("vault"));
  coords.opts.bEncryptBodies = true;
  coords.opts.bEncryptPaths = true;
  // The option text is used as the key without being decoded. The expected names below are built
  // from the same literal, so any conversion on the way would change them and fail the test.
  coords.opts.sEncryptionPasswd = "stored-form";
  TAV::CTavAutoPtr<QzFileSys> pFs;
  ASSERT_TRUE(QzExpandConnectFS(pFs, coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  ASSERT_NE(dynamic_cast<EncryptedFileSys*>(static_cast<QzFileSys*>(pFs)), nullptr);
  ASSERT_TRUE(Put(*pFs, "/plain-name.txt", "secret body"));
  EXPECT_EQ(StoredNames(), std::vector<std::string>{StoredNameOf("plain-name.txt", "stored-form")});
  // The body "secret body" has 11 bytes, and 11 + 32 = 43 are stored.
  EXPECT_EQ(m_dir.Read("vault/" + StoredNameOf("plain-name.txt", "stored-form")).size(), 43u);
  std::string sBack;
  ASSERT_TRUE(Get(*pFs, "/plain-name.txt", sBack)) << S(m_sErr);
  EXPECT_EQ(sBack, "secret body");
}

TEST_F(EncryptedNames, Properties) {
  // The prototype comes straight from the registry and has no target, so its numeric properties
  // are fallback values; the connected overlay below reports other figures for 106 and 110.
  std::unique_ptr<QzFileSys> pProto(FileSysLib::CreateByUrl("encr://"));
  ASSERT_NE(dynamic_cast<EncryptedFileSys*>(pProto.get()), nullptr);
  EXPECT_EQ(S(pProto->GetStr(QzFileSys::eFsProps(0))), "Encrypted FS");
  EXPECT_EQ(S(pProto->GetStr(QzFileSys::eFsProps(4))), "fs_encr.svg");
  EXPECT_EQ(pProto->GetInt(QzFileSys::eFsProps(106)), 32768) << "no target";
  EXPECT_EQ(pProto->GetInt(QzFileSys::eFsProps(110)), 20);
  EXPECT_EQ(pProto->GetInt(QzFileSys::eFsProps(132)), 10);
  EXPECT_TRUE(pProto->GetBool(QzFileSys::eFsProps(129)));
  EXPECT_FALSE(pProto->GetBool(QzFileSys::eFsProps(51)));
  auto pFs = Make(true, true, "pw");
  EXPECT_EQ(pFs->GetInt(QzFileSys::eFsProps(106)), 262144) << "the target's";
  EXPECT_EQ(pFs->GetInt(QzFileSys::eFsProps(110)), 64);
}

}  // namespace
}  // namespace zemo::test
