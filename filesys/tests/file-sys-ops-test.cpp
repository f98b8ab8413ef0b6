// file-sys-ops-test.cpp: the base's extended listing and information with
// their flags, the link-target type, checksum kinds, the case-only rename,
// the temporary-file extensions, the disk-usage guards, the open-file
// scope and the extended-attribute hash, over recording backends.
#include "filesys/qz-file-sys-ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filesys/tests/recording-fs.h"
#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-ext-attr-map.h"
#include "testsupport/assert-capture.h"

namespace {

using zemo::test::CBareFs;
using zemo::test::CPrimitiveFs;
using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A backend with owners, ACLs and links; names in `failures` fail.
class CRichFs : public CPrimitiveFs {
 public:
  using QzFileSys::GetInfoEx;
  // Call records the operation with its path and returns false when a failure is set for exactly
  // that text, such as "GetFileOwner /d/f". The answer contains the path, so a result attached to
  // the wrong entry shows up at once.
  bool GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) override {
    if (!Call("GetFileOwner", S(sPath), err, sErr)) return false;
    sOwner = "owner-of" + sPath;
    return true;
  }
  bool GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) override {
    if (!Call("GetFileACL", S(sPath), err, sErr)) return false;
    sAcl = "acl-of" + sPath;
    return true;
  }
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrill, TavTermErr& err,
                   CStr& sErr) override {
    if (!Call("GetLinkInfo", S(sPath), err, sErr)) return false;
    sTarget = "target-of" + sPath;
    // Raised on every successful answer, so the tests can follow the flag into the entry's
    // bLinkTargetNotPath.
    bDrill = true;
    return true;
  }
  void AddLink(const std::string& sPath) {
    CFileInfo info;
    info.bIsLink = true;
    // The name is what follows the last slash: "/d/l" gives "l". Without any slash, rfind returns
    // npos, adding 1 wraps to 0, and the whole text is the name.
    info.sNameA = sPath.substr(sPath.rfind('/') + 1).c_str();
    items[sPath] = info;
  }
};

std::vector<std::string> Names(const TAV::CTavList<CFileInfo>& entries) {
  std::vector<std::string> names;
  // GetNext returns the current entry and moves the position on, so the loop needs no step of its
  // own.
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    names.push_back(S(entries.GetNext(pos).sNameA));
  }
  return names;
}

// The result points into the list and is valid only while the list keeps that entry. It is null if
// no name matches, so the tests ask only for names that SetUp has put into the folder.
const CFileInfo* Find(const TAV::CTavList<CFileInfo>& entries, const char* pszName) {
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& info = entries.GetNext(pos);
    if (info.sNameA == pszName) return &info;
  }
  return nullptr;
}

class ListDirExTest : public ::testing::Test {
 protected:
  // A small tree under "/d" with one example of each case: "app" is a package because it holds a
  // folder named "Contents", "notapp" is an ordinary folder, "f" is a plain file and "l" a link.
  void SetUp() override {
    m_fs.AddFolder("/d");
    m_fs.AddFolder("/d/app");
    m_fs.AddFolder("/d/app/Contents");
    m_fs.AddFolder("/d/notapp");
    m_fs.AddFile("/d/notapp/Contents", "x");  // a file "Contents" makes no package
    m_fs.AddFile("/d/f", "data");
    m_fs.AddLink("/d/l");
  }
  bool List(int nFlags, TAV::CTavList<CFileInfo>& entries) {
    return m_fs.ListDirEx("/d", nFlags, 0, TAV::CTavList<CStr>(), entries, m_err, m_sErr);
  }
  CRichFs m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ListDirExTest, DotsComeFirstUnlessListed) {
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(List(QzFsList_Dots, entries)) << S(m_sErr);
  const std::vector<std::string> expected = {".", "..", "app", "f", "l", "notapp"};
  EXPECT_EQ(Names(entries), expected);
  EXPECT_TRUE(entries.GetHead().bIsFolder) << "\".\" is the folder's own record";
  EXPECT_FALSE(m_fs.m_bListWithDots) << "lowered after the listing";

  // ".." of a top-level folder is the empty root path: an empty record.
  m_fs.calls.clear();
  TAV::CTavList<CFileInfo> top;
  ASSERT_TRUE(List(QzFsList_Dots, top));
  // Calls are recorded as the operation, a space and the path, so "GetInfo " with nothing after it
  // would be a question about the empty path. There must be none: the record for ".." is made
  // without asking the backend.
  EXPECT_EQ(std::count(m_fs.calls.begin(), m_fs.calls.end(), "GetInfo "), 0);

  // A backend that lists both gets nothing added.
  m_fs.AddFolder("/d/.");
  m_fs.AddFolder("/d/..");
  TAV::CTavList<CFileInfo> listed;
  ASSERT_TRUE(List(QzFsList_Dots, listed));
  const std::vector<std::string> asListed = {".", "..", "app", "f", "l", "notapp"};
  // Still six names: the flag adds a dot entry only where the backend has not listed one, so
  // neither appears twice.
  EXPECT_EQ(Names(listed), asListed);

  // A folder whose own record cannot be read fails the listing.
  m_fs.items.erase("/d/.");
  // With "." gone from the tree, the base has to ask for the record of "/d" itself, and this makes
  // that question fail.
  m_fs.failures["GetInfo /d"] = TavTErr_Failure;
  TAV::CTavList<CFileInfo> failed;
  EXPECT_FALSE(List(QzFsList_Dots, failed));
  EXPECT_EQ(S(m_sErr), "injected: GetInfo /d");
}

TEST_F(ListDirExTest, PackagesOwnersAclsAndLinks) {
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(List(QzFsList_Packages | QzFsList_Owners | QzFsList_Acls | QzFsList_Links, entries));
  // The bit 0x100000 marks a package in the attribute word. The checks mask it out, so other
  // attributes do not matter.
  EXPECT_EQ(Find(entries, "app")->dwBitAttrs & 0x100000, 0x100000u);
  EXPECT_EQ(Find(entries, "notapp")->dwBitAttrs & 0x100000, 0u);
  EXPECT_EQ(S(Find(entries, "f")->sOwner), "owner-of/d/f");
  EXPECT_EQ(S(Find(entries, "f")->sAcl), "acl-of/d/f");
  EXPECT_EQ(S(Find(entries, "l")->sLinkTarget), "target-of/d/l");
  EXPECT_TRUE(Find(entries, "l")->bLinkTargetNotPath) << "the drill-down flag";
  EXPECT_TRUE(Find(entries, "f")->sLinkTarget.IsEmpty()) << "only links are asked";

  // Per-entry failures stay with the entry; the listing succeeds.
  m_fs.failures["GetFileOwner /d/f"] = TavTErr_Failure;
  m_fs.failures["GetLinkInfo /d/l"] = TavTErr_AccessDenied;
  // Forgets the calls of the first listing, which did ask for the ACL of "/d/f"; the count of zero
  // below would otherwise fail.
  m_fs.calls.clear();
  TAV::CTavList<CFileInfo> partial;
  ASSERT_TRUE(List(QzFsList_Owners | QzFsList_Acls | QzFsList_Links, partial));
  EXPECT_TRUE(Find(partial, "f")->sOwner.IsEmpty());
  EXPECT_TRUE(Find(partial, "f")->sAcl.IsEmpty()) << "no ACL without the owner";
  EXPECT_EQ(std::count(m_fs.calls.begin(), m_fs.calls.end(), "GetFileACL /d/f"), 0);
  // A failed link question is stored in the entry as error kind and message. A caller therefore
  // has to look at each entry's error even when the listing returned true.
  EXPECT_EQ(Find(partial, "l")->eErr, TavTErr_AccessDenied);
  EXPECT_EQ(S(Find(partial, "l")->sErr), "injected: GetLinkInfo /d/l");

  // The ACL alone is always asked.
  TAV::CTavList<CFileInfo> aclOnly;
  ASSERT_TRUE(List(QzFsList_Acls, aclOnly));
  EXPECT_EQ(S(Find(aclOnly, "f")->sAcl), "acl-of/d/f");
  EXPECT_TRUE(Find(aclOnly, "f")->sOwner.IsEmpty());
}

// The same extras are treated more strictly for a single item: a failure that ListDirEx would
// leave with the entry makes GetInfoEx return false.
TEST_F(ListDirExTest, InfoExFailsOnItsExtras) {
  CFileInfo info;
  ASSERT_TRUE(m_fs.GetInfoEx("/d/app", QzFsList_Packages | QzFsList_Owners, info, m_err, m_sErr));
  EXPECT_EQ(info.dwBitAttrs & 0x100000, 0x100000u);
  EXPECT_EQ(S(info.sOwner), "owner-of/d/app");
  CFileInfo link;
  ASSERT_TRUE(m_fs.GetInfoEx("/d/l", link, m_err, m_sErr)) << "the word 123";
  EXPECT_EQ(S(link.sLinkTarget), "target-of/d/l");
  m_fs.failures["GetLinkInfo /d/l"] = TavTErr_Failure;
  EXPECT_FALSE(m_fs.GetInfoEx("/d/l", QzFsList_Links, link, m_err, m_sErr));
  m_fs.failures["GetFileOwner /d/f"] = TavTErr_Failure;
  EXPECT_FALSE(m_fs.GetInfoEx("/d/f", QzFsList_Owners, info, m_err, m_sErr));
}

TEST(FileSysOps, LinkTargetType) {
  // Since this backend has no GetLinkTargetInfo, success below means that the target was not asked
  // for.
  CBareFs fs;  // no GetLinkTargetInfo: the base's failure
  TavTermErr err;
  CStr sErr;
  CFileInfo file;
  file.SetFile();
  EXPECT_TRUE(fs.GetLinkTargetType("/f", file, err, sErr)) << "not a link: unchanged";
  CFileInfo typedLink;
  // A link that is already known to lead to a folder has its type, so no question about the target
  // is needed.
  typedLink.bIsLink = typedLink.bIsFolder = true;
  EXPECT_TRUE(fs.GetLinkTargetType("/l", typedLink, err, sErr));
  CFileInfo bareLink;
  bareLink.bIsLink = true;
  // A link without a type forces the question, and the base's failure comes back unchanged.
  EXPECT_FALSE(fs.GetLinkTargetType("/l", bareLink, err, sErr));
  EXPECT_EQ(S(sErr), "GetLinkTargetInfo not implemented");
}

// A backend that names its checksum kind.
class CCheckSumFs : public CBareFs {
 public:
  int nKind = 0;
  bool bStrict = false;
  // Answers only for the checksum kind and gives 0 for every other property, like the base.
  int GetInt(eFsProps nProp) override { return nProp == QzFsProp_CheckSumKind ? nKind : 0; }
  bool GetBool(eFsProps nProp) override { return nProp == QzFsProp_StrictCheckSum && bStrict; }
};

TEST(FileSysOps, SetCheckSumTypeSetsTheKindOfPlainFiles) {
  // In each row the kind, the record and the length go in; the last two columns are the kind
  // expected in the record and the number of assertions. SHA-256 has 64 hexadecimal digits, so 63
  // is the first length that is too short. For kind 5 a length of 44 passes and 47 does not, and
  // the assertion comes only if the backend is strict as well.
  struct Case {
    const char* pszLabel;
    int nKind;
    bool bFile;
    bool bLink;
    int nLen;
    bool bStrict;
    int nKindAfter;
    size_t nAsserts;
  } cases[] = {
      {"sha-256 of the right length", 3, true, false, 64, false, 3, 0},
      {"sha-256 one short: logged, kind still set", 3, true, false, 63, false, 3, 0},
      {"kind 0 changes nothing", 0, true, false, 32, false, 0, 0},
      {"kind 7 changes nothing", 7, true, false, 32, false, 0, 0},
      {"folders are not touched", 1, false, false, 32, false, 0, 0},
      {"links are not touched", 1, true, true, 32, false, 0, 0},
      {"GUID within its range", 5, true, false, 44, true, 5, 0},
      {"GUID too long, strict: soft assertion", 5, true, false, 47, true, 5, 1},
      {"GUID too long, lenient", 5, true, false, 47, false, 5, 0},
      {"GUID empty", 5, true, false, 0, true, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // A new capture for each row, so the number of reports belongs to this row alone.
    zemo::test::CAssertCapture capture;
    CCheckSumFs fs;
    fs.nKind = c.nKind;
    fs.bStrict = c.bStrict;
    CFileInfo info;
    if (c.bFile) info.SetFile();
    info.bIsLink = c.bLink;
    info.sCheckSumA = std::string(c.nLen, 'a').c_str();
    fs.SetCheckSumType(info);
    EXPECT_EQ(info.nCkSumType, c.nKindAfter);
    EXPECT_EQ(capture.Reports().size(), c.nAsserts);
  }
}

// Renaming "/a" to "/A" takes two moves, first to a temporary name and then to the final one. On a
// file system that ignores case, a direct move would have the same file as source and target.
TEST(FileSysOps, ChangeFileNameCaseGoesThroughATemporaryName) {
  CPrimitiveFs fs;
  fs.AddFile("/a", "x");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(fs.ChangeFileNameCase("/a", "/A", err, sErr)) << S(sErr);
  ASSERT_EQ(fs.calls.size(), 2u);
  // The temporary name differs from run to run, so the test takes it from the first recorded call
  // by cutting off the known beginning.
  const std::string sTemp = fs.calls[0].substr(std::string("MoveFile /a ").size());
  // The length is 41: 2 characters for the original path "/a", 32 in the middle and 7 for
  // "._qztmp". The name starts with the full path, so the file stays in its folder.
  EXPECT_EQ(sTemp.size(), 2 + 32 + 7u) << sTemp;
  EXPECT_EQ(sTemp.substr(sTemp.size() - 7), "._qztmp");
  EXPECT_EQ(fs.calls[1], "MoveFile " + sTemp + " /A");
  EXPECT_EQ(fs.items.count("/A"), 1u);
}

// Refuses every move to `sRefusedTo`.
class CRefusingMoveFs : public CPrimitiveFs {
 public:
  std::string sRefusedTo;
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override {
    // Refused before the base class is called, so the items stay as they were. Other moves go
    // through normally.
    if (S(sTo) == sRefusedTo) return Fail(TavTErr_AccessDenied, "refused", err, sErr);
    return CPrimitiveFs::MoveFile(sFrom, sTo, err, sErr);
  }
};

// Only the second move is refused. The first one is not undone: the file exists under its
// temporary name alone, and a caller that gets false has to expect it there.
TEST(FileSysOps, ChangeFileNameCaseStopsUnderTheTemporaryName) {
  CRefusingMoveFs fs;
  fs.AddFile("/b", "y");
  fs.sRefusedTo = "/B";
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(fs.ChangeFileNameCase("/b", "/B", err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  EXPECT_EQ(fs.items.count("/b"), 0u);
  // Stops the test if there is not exactly one item, because the next line reads the first one.
  ASSERT_EQ(fs.items.size(), 1u);
  EXPECT_EQ(fs.items.begin()->first.substr(fs.items.begin()->first.size() - 7), "._qztmp");
}

TEST(FileSysOps, TemporaryAndLockExtensions) {
  CBareFs plain;
  CBareFs forced;
  // A backend with its own temporary extension: it takes the place of every other choice, be it
  // the lock default, the path's extension or the one passed in.
  forced.strProps[QzFsProp_TempExt] = ".part";
  EXPECT_EQ(S(QzGetLockFileExt(&plain)), ".qzl");
  EXPECT_EQ(S(QzGetLockFileExt(&forced)), ".part");
  EXPECT_EQ(S(QzGetTempFileExt("/d/a.docx", &plain)), ".docx");
  // Without an extension in the path, ".tmp" is used.
  EXPECT_EQ(S(QzGetTempFileExt("/d/a", &plain)), ".tmp");
  EXPECT_EQ(S(QzGetTempFileExt("/d/a.docx", &forced)), ".part");
  EXPECT_EQ(S(QzGetFileExt(&plain, ".x")), ".x");
  EXPECT_EQ(S(QzGetFileExt(&forced, ".x")), ".part");
}

TEST(FileSysOps, DiskUsageNeedsAConnectedFileSystem) {
  zemo::test::CAssertCapture capture;
  TavTermErr err;
  CStr sErr;
  // Starts at 7 to show that the total is set to zero even when the call is refused at once.
  int64_t nTotal = 7;
  EXPECT_FALSE(QzComputeFsDiskUsage(nullptr, 4096, nTotal, err, sErr));
  EXPECT_EQ(S(sErr), "null FS");
  EXPECT_EQ(nTotal, 0);
  CBareFs fs;
  EXPECT_FALSE(QzComputeFsDiskUsage(&fs, 4096, nTotal, err, sErr));
  EXPECT_EQ(S(sErr), "FS not connected");
  EXPECT_EQ(err, TavTErr_Failure);

  fs.m_bConnected = true;
  fs.AddFolder("/d");
  fs.AddFile("/d/a", std::string(5000, 'a'));
  fs.failures["ListDir /d"] = TavTErr_AccessDenied;
  EXPECT_FALSE(QzComputeFsDiskUsage(&fs, 4096, nTotal, err, sErr));
  // The message gets a prefix in front of the backend's text, while the error kind stays the
  // backend's own, so callers can still tell a denied access from other failures.
  EXPECT_EQ(S(sErr), "failed to list directory: injected: ListDir /d");
  EXPECT_EQ(err, TavTErr_AccessDenied);
}

TEST(FileSysOps, OpenFileScopeClosesItsDescriptor) {
  CPrimitiveFs fs;
  {
    // The inner block ends the scope's life, so the recorded CloseFile comes from its destructor
    // and not from an explicit call.
    CQzOpenFileScope scope;
    scope.Close();  // empty: touches nothing
    scope.Attach(&fs, 42);
    // While a descriptor is attached, the file system may not reconnect. The flag is raised again
    // on each way out that is tested here: closing, marking as closed and abandoning.
    EXPECT_FALSE(fs.m_bAllowReconnect);
  }
  EXPECT_EQ(fs.calls, std::vector<std::string>{"CloseFile 42"});
  EXPECT_TRUE(fs.m_bAllowReconnect);

  fs.calls.clear();
  CQzOpenFileScope closed;
  closed.Attach(&fs, 7);
  // For a descriptor that was closed elsewhere. The scope lets go of it, so neither Close nor the
  // destructor closes number 7 a second time.
  closed.MarkClosed();
  closed.Close();
  EXPECT_TRUE(fs.calls.empty()) << "closed by its owner already";
  EXPECT_TRUE(fs.m_bAllowReconnect);
  EXPECT_EQ(closed.GetDescr(), CQzOpenFileScope::kNoDescr);

  CQzOpenFileScope abandoned;
  abandoned.Attach(&fs, 8);
  // On an abandoned file system the scope sends no CloseFile for descriptor 8, but it still allows
  // reconnecting again.
  fs.m_bAbandoned = true;
  abandoned.Close();
  EXPECT_TRUE(fs.calls.empty());
  EXPECT_TRUE(fs.m_bAllowReconnect);
}

// A map of attributes; the map can be neither copied nor moved.
struct CAttrs {
  CMapCStringAtoCTavBlob map;
  // Fills the map in place from pairs of name and value, because no ready map could be handed in.
  // The value's length comes from strlen, so "" becomes an attribute with an empty value, which is
  // different from a missing one.
  CAttrs(std::initializer_list<std::pair<const char*, const char*>> entries) {
    for (const auto& [pszName, pszValue] : entries) {
      map.SetAt(pszName, CTavBlob(pszValue, strlen(pszValue)));
    }
  }
};

TEST(ExtAttrHash, HashAndEquality) {
  // No attributes give an empty text and not the MD5 of an empty input, so "nothing there" can be
  // recognised without computing a hash.
  EXPECT_EQ(S(QzExtAttrHashA(CAttrs({}).map)), "");
  EXPECT_EQ(S(QzExtAttrHashA(CAttrs({{"user.x", ""}}).map)), S(QzMd5HashAsHexStr("user.x")));
  // The pairs go in as b, a and are hashed as "a1b2", so the order of insertion has no influence.
  EXPECT_EQ(S(QzExtAttrHashA(CAttrs({{"b", "2"}, {"a", "1"}}).map)), S(QzMd5HashAsHexStr("a1b2")))
      << "name order, no separators";
  // Both maps run together to "abc" and so have the same hash, yet they differ as attributes.
  // Equal hashes are therefore no proof; where it matters, QzIsExtAttrEqual has to decide, since
  // it compares entry by entry.
  const CAttrs abc({{"a", "bc"}});
  const CAttrs abc2({{"ab", "c"}});
  const CAttrs more({{"a", "bc"}, {"z", ""}});
  EXPECT_EQ(S(QzExtAttrHashA(abc.map)), S(QzExtAttrHashA(abc2.map)));
  EXPECT_FALSE(QzIsExtAttrEqual(abc.map, abc2.map));
  EXPECT_TRUE(QzIsExtAttrEqual(abc.map, abc.map));
  // Compared in both directions, because everything in the smaller map is also in the larger one;
  // a walk over the smaller map alone would call them equal.
  EXPECT_FALSE(QzIsExtAttrEqual(abc.map, more.map));
  EXPECT_FALSE(QzIsExtAttrEqual(more.map, abc.map));
  EXPECT_FALSE(QzIsExtAttrEqual(abc.map, CAttrs({{"a", "bd"}}).map));
  // "b" is the beginning of "bc", so the lengths have to be compared as well as the bytes.
  EXPECT_FALSE(QzIsExtAttrEqual(abc.map, CAttrs({{"a", "b"}}).map));
}

}  // namespace
