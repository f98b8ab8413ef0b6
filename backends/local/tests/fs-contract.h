// fs-contract.h: the behaviour every file system owes its callers, as a
// type-parameterised GoogleTest suite written against `QzFileSys` alone.
//
// A backend instantiates it with a factory type that makes its file
// systems over a folder of the local disk (a `CTempDir`):
//
//   struct MyFactory {
//     // Connected; its "/" shows the folder `sRoot`. Owned by the caller.
//     static QzFileSys* Make(const std::string& sRoot);
//     // The same folder through which nothing may be changed (every
//     // change fails with kind 7), or null when the backend has no such
//     // form here (the test is then skipped).
//     static QzFileSys* MakeReadOnly(const std::string& sRoot);
//     // Not connected.
//     static QzFileSys* MakeUnconnected();
//   };
//   using MyTypes = ::testing::Types<MyFactory>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(My, FsContractTest, MyTypes);
//
// Covered: files opened by descriptor, read and written at positions;
// paged listing with its tokens (a stale token is kind 23); make folder,
// move, rename over an existing file, copy, delete; modification times and
// permission bits; kind 17 for missing items, kind 7 for read-only ones,
// failures of a file system that is not connected.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include "filesys/qz-file-sys.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using FsStr = TAV::CStringT<char>;

// Converts by length and not up to the first zero byte, giving a type that GoogleTest can print
// and compare.
inline std::string FsS(const FsStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Each test gets a new temporary folder and a new file system over it, so no test sees another's
// files. The helpers share the fixture's error members and use fixed descriptors, 1 for writing
// and 2 for reading; the tests use 3 and above for their own files.
template <typename Factory>
class FsContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fs.reset(Factory::Make(m_dir.Path()));
    ASSERT_NE(m_fs, nullptr);
    // Later failures can then be put down to the operation under test and not to the connection.
    ASSERT_TRUE(m_fs->IsConnected());
  }

  // Writes a whole file through the file system (descriptor 1).
  void WriteFile(const char* pszPath, const std::string& sData) {
    CFileInfo info;
    // The tests call this for files that do not exist yet, so an open with these flags has to
    // create the file. A failed assertion leaves only this helper: the calling test goes on and
    // fails at its next check.
    ASSERT_TRUE(m_fs->OpenFile(1, pszPath, 64 | 1, info, m_err, m_sErr)) << FsS(m_sErr);
    ASSERT_TRUE(m_fs->WriteBuf(1, reinterpret_cast<const uint8_t*>(sData.data()),
                               static_cast<uint32_t>(sData.size()), m_err, m_sErr))
        << FsS(m_sErr);
    ASSERT_TRUE(m_fs->CloseFile(1, m_err, m_sErr)) << FsS(m_sErr);
  }

  // Reads a whole file through the file system; "<error>" when it fails.
  std::string ReadFile(const char* pszPath) {
    CFileInfo info;
    if (!m_fs->OpenFile(2, pszPath, 0, info, m_err, m_sErr)) return "<error>";
    std::string sData;
    uint8_t buf[4096];
    // The count starts at 1 only to enter the loop. A read of 0 bytes means the end, so a file
    // with content takes at least two reads, and short reads are simply appended.
    for (uint32_t nRead = 1; nRead > 0;) {
      if (!m_fs->ReadBuf(2, buf, sizeof buf, nRead, m_err, m_sErr)) return "<error>";
      sData.append(reinterpret_cast<const char*>(buf), nRead);
    }
    m_fs->CloseFile(2, m_err, m_sErr);
    return sData;
  }

  // Uses its own error variables, so a probe does not overwrite the kind and text a test is still
  // looking at. Any failure of GetInfo counts as absent, not just a missing item.
  bool Exists(const char* pszPath) {
    CFileInfo info;
    TavTermErr err;
    FsStr sErr;
    return m_fs->GetInfo(pszPath, info, err, sErr);
  }

  // The names of one folder, listed in pages of `nPage`; fails the test on
  // an error or a name returned twice.
  std::set<std::string> ListPaged(const char* pszPath, int nPage) {
    std::set<std::string> names;
    FsStr sToken;
    // The limit ends the listing when a backend keeps returning tokens forever. It is far above
    // what is needed: 24 entries in pages of one take about 24 rounds.
    for (int nPages = 0; nPages < 1000; nPages++) {
      TAV::CTavList<CFileInfo> page;
      FsStr sNext;
      EXPECT_TRUE(m_fs->ListDirPaged(pszPath, false, nPage, sToken, page, sNext, m_err, m_sErr))
          << FsS(m_sErr);
      EXPECT_LE(page.GetCount(), static_cast<size_t>(nPage));
      for (__POSITION* pos = page.GetHeadPosition(); pos != nullptr;) {
        // The insertion reports false for a name already in the set, which is how an entry
        // repeated on a later page is found.
        EXPECT_TRUE(names.insert(FsS(page.GetNext(pos).sNameA)).second);
      }
      // Only an empty token ends the listing; a short or even empty page with a token is followed
      // by another request.
      if (sNext.IsEmpty()) break;
      sToken = sNext;
    }
    return names;
  }

  zemo::test::CTempDir m_dir;
  // Declared after the folder and so destroyed before it: the file system is gone by the time the
  // folder is removed.
  std::unique_ptr<QzFileSys> m_fs;
  TavTermErr m_err;
  FsStr m_sErr;
};

TYPED_TEST_SUITE_P(FsContractTest);

TYPED_TEST_P(FsContractTest, ReadsAndWritesAtPositions) {
  auto& fs = *this->m_fs;
  this->WriteFile("/f.txt", "hello world");
  CFileInfo info;
  ASSERT_TRUE(fs.OpenFile(3, "/f.txt", 2, info, this->m_err, this->m_sErr)) << FsS(this->m_sErr);
  // Position 6 is the "w" of "hello world", so the five bytes written replace positions 6 to 10
  // and the size stays 11.
  ASSERT_TRUE(fs.SetFilePosn(3, 6, this->m_err, this->m_sErr));
  ASSERT_TRUE(
      fs.WriteBuf(3, reinterpret_cast<const uint8_t*>("WORLD"), 5, this->m_err, this->m_sErr));
  // The write left the position at 11, so reading the start needs an explicit move back on the
  // same descriptor.
  ASSERT_TRUE(fs.SetFilePosn(3, 0, this->m_err, this->m_sErr));
  uint8_t buf[5];
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.ReadBuf(3, buf, 5, nRead, this->m_err, this->m_sErr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "hello");
  // Position 11 is just past the last byte. The read there must succeed with a count of 0, which
  // is what the loop in ReadFile relies on to stop.
  ASSERT_TRUE(fs.SetFilePosn(3, 11, this->m_err, this->m_sErr));
  ASSERT_TRUE(fs.ReadBuf(3, buf, 5, nRead, this->m_err, this->m_sErr));
  EXPECT_EQ(nRead, 0u) << "a read at the end gives no bytes";
  ASSERT_TRUE(fs.CloseFile(3, this->m_err, this->m_sErr));
  // Read back through a new open after the close, so the result does not depend on anything held
  // for descriptor 3.
  EXPECT_EQ(this->ReadFile("/f.txt"), "hello WORLD");
  ASSERT_TRUE(fs.GetInfo("/f.txt", info, this->m_err, this->m_sErr));
  EXPECT_TRUE(info.bIsFile);
  EXPECT_EQ(info.size, 11);
}

TYPED_TEST_P(FsContractTest, PagedListingGivesEveryEntryOnce) {
  auto& fs = *this->m_fs;
  ASSERT_TRUE(fs.MakeFolder("/d", this->m_err, this->m_sErr)) << FsS(this->m_sErr);
  std::set<std::string> expected;
  for (int i = 0; i < 23; i++) {
    std::string sName = "f" + std::to_string(i);
    this->WriteFile(("/d/" + sName).c_str(), sName);
    expected.insert(sName);
  }
  ASSERT_TRUE(fs.MakeFolder("/d/sub", this->m_err, this->m_sErr));
  expected.insert("sub");
  // The folder holds 24 entries, 23 files and one folder. Pages of 1 give the most tokens, 5
  // leaves a last page of four, 24 fills one page exactly, and 2048 has room to spare.
  for (int nPage : {1, 5, 24, 2048}) {
    SCOPED_TRACE(nPage);
    EXPECT_EQ(this->ListPaged("/d", nPage), expected);
  }
  TAV::CTavList<CFileInfo> all;
  ASSERT_TRUE(fs.ListDir("/d", false, all, this->m_err, this->m_sErr)) << FsS(this->m_sErr);
  // The unpaged listing is compared by count alone; "." and ".." entries would make it 26 and
  // fail.
  EXPECT_EQ(all.GetCount(), expected.size());
}

TYPED_TEST_P(FsContractTest, StalePageTokenIsKind23) {
  auto& fs = *this->m_fs;
  for (const char* pszFolder : {"/a", "/b"}) {
    ASSERT_TRUE(fs.MakeFolder(pszFolder, this->m_err, this->m_sErr));
    // Six entries against pages of two leave four after the first page, so the backend has to
    // issue a token.
    for (int i = 0; i < 6; i++) {
      this->WriteFile((std::string(pszFolder) + "/x" + std::to_string(i)).c_str(), "x");
    }
  }
  TAV::CTavList<CFileInfo> page;
  FsStr sToken, sNext;
  ASSERT_TRUE(fs.ListDirPaged("/a", false, 2, FsStr(), page, sToken, this->m_err, this->m_sErr));
  ASSERT_FALSE(sToken.IsEmpty());
  struct Case {
    const char* pszLabel;
    const char* pszPath;
    FsStr sToken;
  } cases[] = {{"token of another folder", "/b", sToken},
               {"token never issued", "/a", FsStr("|no|such|token|")}};
  // The first case presents a live token of "/a" for the wrong folder, the second a text that was
  // never a token. Both must be refused with the same kind, so that a caller can start the listing
  // again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    FsStr sErr;
    EXPECT_FALSE(fs.ListDirPaged(c.pszPath, false, 2, c.sToken, page, sNext, err, sErr));
    EXPECT_EQ(err, static_cast<TavErrType>(23)) << FsS(sErr);
    // The listing in progress is gone: its token is stale now too.
    EXPECT_FALSE(fs.ListDirPaged("/a", false, 2, sToken, page, sNext, err, sErr));
    EXPECT_EQ(err, static_cast<TavErrType>(23));
  }
}

TYPED_TEST_P(FsContractTest, NamespaceOperations) {
  auto& fs = *this->m_fs;
  TavTermErr& err = this->m_err;
  FsStr& sErr = this->m_sErr;
  ASSERT_TRUE(fs.MakeFolder("/d", err, sErr)) << FsS(sErr);
  // Making a folder that exists is an error and not a silent success, so callers can tell who
  // created it.
  EXPECT_FALSE(fs.MakeFolder("/d", err, sErr));
  EXPECT_EQ(err, TavTErr_AlreadyExists) << FsS(sErr);
  this->WriteFile("/d/a", "first");
  this->WriteFile("/d/b", "second");

  // The target is replaced without being deleted first: "/d/b" must then hold the source's content
  // and the source name must be gone.
  ASSERT_TRUE(fs.MoveFile("/d/a", "/d/b", err, sErr)) << "rename over an existing file";
  EXPECT_EQ(this->ReadFile("/d/b"), "first");
  EXPECT_FALSE(this->Exists("/d/a"));

  // Copying is checked only for a file system that reports this property. Elsewhere "/d/c" is
  // never made, which matters for the clean-up at the end.
  if (fs.GetBool(QzFileSys::eFsProps(31))) {
    CFileInfo info;
    ASSERT_TRUE(fs.CopyFileFs("/d/b", "/d/c", info, err, sErr)) << FsS(sErr);
    EXPECT_EQ(this->ReadFile("/d/c"), "first");
    EXPECT_EQ(this->ReadFile("/d/b"), "first");
  }

  // The folder is moved while it still holds files, so its content must be reachable under the new
  // path.
  ASSERT_TRUE(fs.MoveFolder("/d", "/e", err, sErr)) << FsS(sErr);
  EXPECT_EQ(this->ReadFile("/e/b"), "first");
  EXPECT_FALSE(this->Exists("/d"));

  EXPECT_FALSE(fs.DeleteFolder("/e", err, sErr)) << "a folder that is not empty stays";
  EXPECT_EQ(err, TavTErr_NotEmpty) << FsS(sErr);
  ASSERT_TRUE(fs.DeleteFile("/e/b", err, sErr)) << FsS(sErr);
  // The result is ignored on purpose: the file exists only when the copy above ran. Left in place,
  // it would make the folder deletion below fail as not empty.
  fs.DeleteFile("/e/c", err, sErr);
  ASSERT_TRUE(fs.DeleteFolder("/e", err, sErr)) << FsS(sErr);
  EXPECT_FALSE(this->Exists("/e"));
}

TYPED_TEST_P(FsContractTest, TimesAndPermissions) {
  auto& fs = *this->m_fs;
  TavTermErr& err = this->m_err;
  FsStr& sErr = this->m_sErr;
  this->WriteFile("/f", "x");
  ASSERT_TRUE(fs.MakeFolder("/d", err, sErr));
  ASSERT_TRUE(fs.SetFileModTime("/f", 1600000000, 0, err, sErr)) << FsS(sErr);
  // Nothing is created in "/d" after this, since a new entry would move the folder's modification
  // time on.
  ASSERT_TRUE(fs.SetFolderModTime("/d", 1500000000, 0, err, sErr)) << FsS(sErr);
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/f", info, err, sErr));
  EXPECT_EQ(info.tMod_s, 1600000000u);
  ASSERT_TRUE(fs.GetInfo("/d", info, err, sErr));
  EXPECT_EQ(info.tMod_s, 1500000000u);
  EXPECT_TRUE(info.bIsFolder);
  ASSERT_TRUE(fs.SetAttributes("/f", 0x80000000u | 0640, err, sErr)) << FsS(sErr);
  ASSERT_TRUE(fs.GetInfo("/f", info, err, sErr));
  // The mask keeps the top bit and the low twelve permission bits, so other attribute bits a
  // backend sets do not matter. Octal 0640 is 0x1A0, so the value compared is 0x800001A0.
  EXPECT_EQ(info.dwBitAttrs & 0x80000FFFu, 0x80000000u | 0640);
}

TYPED_TEST_P(FsContractTest, MissingItemsAreKind17) {
  auto& fs = *this->m_fs;
  // With "/d" present, "/d/none" lacks only its last part, while "/none/x" lacks the folder as
  // well; both must give the same kind.
  ASSERT_TRUE(fs.MakeFolder("/d", this->m_err, this->m_sErr));
  struct Case {
    const char* pszLabel;
    // The lambdas capture nothing and so convert to plain function pointers; the file system and
    // the error variables reach them as arguments.
    bool (*fn)(QzFileSys& fs, TavTermErr& err, FsStr& sErr);
  } cases[] = {
      {"GetInfo",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) {
         CFileInfo i;
         return f.GetInfo("/d/none", i, e, s);
       }},
      {"GetInfo below a missing folder",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) {
         CFileInfo i;
         return f.GetInfo("/none/x", i, e, s);
       }},
      {"OpenFile for reading",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) {
         CFileInfo i;
         return f.OpenFile(4, "/d/none", 0, i, e, s);
       }},
      {"ListDir",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) {
         TAV::CTavList<CFileInfo> l;
         return f.ListDir("/none", false, l, e, s);
       }},
      {"DeleteFile",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) { return f.DeleteFile("/d/none", e, s); }},
      {"MoveFile source", [](QzFileSys& f, TavTermErr& e,
                             FsStr& s) { return f.MoveFile("/d/none", "/d/other", e, s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // New for each case, so a kind left by the case before cannot satisfy the check.
    TavTermErr err;
    FsStr sErr;
    EXPECT_FALSE(c.fn(fs, err, sErr));
    EXPECT_EQ(err, TavTerr_NotFound) << FsS(sErr);
  }
}

TYPED_TEST_P(FsContractTest, ReadOnlyTargetsAreKind7) {
  auto& fs = *this->m_fs;
  ASSERT_TRUE(fs.MakeFolder("/d", this->m_err, this->m_sErr));
  // Folder and file are made through the writable file system before the read-only form exists,
  // because a factory may take the write permissions away from these very paths when it builds
  // that form.
  this->WriteFile("/d/f", "keep");
  std::unique_ptr<QzFileSys> ro(TypeParam::MakeReadOnly(this->m_dir.Path()));
  if (ro == nullptr) GTEST_SKIP() << "no read-only form of this file system here";
  struct Case {
    const char* pszLabel;
    bool (*fn)(QzFileSys& fs, TavTermErr& err, FsStr& sErr);
  } cases[] = {
      {"OpenFile for writing",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) {
         CFileInfo i;
         return f.OpenFile(5, "/d/f", 64 | 1, i, e, s);
       }},
      {"MakeFolder",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) { return f.MakeFolder("/d/new", e, s); }},
      {"DeleteFile",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) { return f.DeleteFile("/d/f", e, s); }},
      {"MoveFile",
       [](QzFileSys& f, TavTermErr& e, FsStr& s) { return f.MoveFile("/d/f", "/d/g", e, s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    FsStr sErr;
    EXPECT_FALSE(c.fn(*ro, err, sErr));
    EXPECT_EQ(err, TavTErr_AccessDenied) << FsS(sErr);
  }
  // Destroyed before the read because a factory's read-only form may restore the folder's
  // permissions only in its destructor. The unchanged content then shows that the refused open,
  // delete and move did nothing to the file.
  ro.reset();
  EXPECT_EQ(this->ReadFile("/d/f"), "keep");
}

TYPED_TEST_P(FsContractTest, UnconnectedFileSystemRefusesWork) {
  // A separate object is needed, as SetUp has already connected the fixture's own.
  std::unique_ptr<QzFileSys> fs(TypeParam::MakeUnconnected());
  ASSERT_NE(fs, nullptr);
  EXPECT_FALSE(fs->IsConnected());
  TavTermErr err;
  FsStr sErr;
  CFileInfo info;
  TAV::CTavList<CFileInfo> entries;
  EXPECT_FALSE(fs->GetInfo("/", info, err, sErr));
  EXPECT_NE(err, TavTErr_None);
  // Cleared before each further call, so the check proves that this call set an error and not the
  // one before.
  err = TavTErr_None;
  EXPECT_FALSE(fs->ListDir("/", false, entries, err, sErr));
  EXPECT_NE(err, TavTErr_None);
  err = TavTErr_None;
  // An unconnected form may still name a real folder as its target, such as "/tmp", so the name is
  // one unlikely to exist there.
  EXPECT_FALSE(fs->MakeFolder("/zemo-contract-unconnected", err, sErr));
  EXPECT_NE(err, TavTErr_None);
}

// A test added above must be listed here too, or GoogleTest reports the suite as wrongly
// registered. Each backend's instantiation then runs the whole list for its factories.
REGISTER_TYPED_TEST_SUITE_P(FsContractTest, ReadsAndWritesAtPositions,
                            PagedListingGivesEveryEntryOnce, StalePageTokenIsKind23,
                            NamespaceOperations, TimesAndPermissions, MissingItemsAreKind17,
                            ReadOnlyTargetsAreKind7, UnconnectedFileSystemRefusesWork);

}  // namespace zemo::test
