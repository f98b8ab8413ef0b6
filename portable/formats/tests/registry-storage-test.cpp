// Tests of the registry emulation: the files it writes (judged by jq), the
// root bindings, the key handle and accessors, the refusal to overwrite
// files it cannot read, and two processes changing one file at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-registry.h"
#include "portable/formats/tests/json-oracle.h"
#include "testsupport/temp-dir.h"

namespace {

using TAV::CStringT;
using zemo::test::CTempDir;
using zemo::test::JqCanonical;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }
CStringT<char> C(const std::string& s) { return CStringT<char>(s.c_str()); }

// The bindings live in a global context. It is reset before and after each test, so that no
// binding to a file in one test's temporary folder is still in place when the next test begins.
class RegistryStorage : public ::testing::Test {
 protected:
  void SetUp() override { GfResetRegistryContext(); }
  void TearDown() override { GfResetRegistryContext(); }

  // The client's bindings: the shared roots in one file, the user's apart.
  void BindLikeTheClient() {
    CStringT<char> sErr;
    // The empty root takes paths such as Software that name no root of their own. It is no
    // catch-all: HKEY_USERS still finds no file.
    for (const char16_t* pszRoot : {u"HKEY_CLASSES_ROOT", u"HKEY_LOCAL_MACHINE", u""}) {
      // A failed ASSERT leaves this helper but not the test that called it.
      ASSERT_TRUE(
          GfAddRegistryFileForKeyFixed(C(m_dir.File("shared_registry.json")), pszRoot, sErr))
          << Std(sErr);
    }
    ASSERT_TRUE(
        GfAddRegistryFileForKeyFixed(C(m_dir.File("registry.json")), u"HKEY_CURRENT_USER", sErr))
        << Std(sErr);
  }
  // Reads the file from disk, so it checks what was saved and not what the registry holds in
  // memory. The filter picks the part to compare.
  std::string Jq(const std::string& sFile, const std::string& sFilter) {
    return JqCanonical(m_dir.Read(sFile), sFilter);
  }

  // The framework builds a new fixture for each test, so every test starts with an empty folder.
  CTempDir m_dir;
};

// Follows a value into the file. Binding alone creates a file with an empty object, opening a
// missing key fails, and the first write adds the missing levels, one nested object for the root
// and for each part of the key.
TEST_F(RegistryStorage, FilesHoldNestedObjects) {
  BindLikeTheClient();
  EXPECT_EQ(Jq("registry.json", "."), "{}");
  CSafeRegKey key;
  CStringT<char> sErr;
  EXPECT_FALSE(key.Open(u"HKEY_CURRENT_USER", u"Software\\Example", sErr));
  EXPECT_EQ(
      Std(sErr),
      "CSafeRegKey::Open: Registry key does not exist 'HKEY_CURRENT_USER\\Software\\Example'");
  ASSERT_TRUE(GfSetKeyValue(CStringT<char16_t>(u"caf\u00e9"), u"HKEY_CURRENT_USER",
                            u"Software\\Example", u"Name", sErr, 0))
      << Std(sErr);
  EXPECT_EQ(Jq("registry.json", "."),
            "{\"HKEY_CURRENT_USER\":{\"Software\":{\"Example\":{\"Name\":\"caf\xC3\xA9\"}}}}");
  std::string sFile = m_dir.Read("registry.json");
  EXPECT_EQ(sFile.substr(sFile.size() - 2), "\r\n");
  EXPECT_EQ(sFile.find("\xC3"), std::string::npos);  // plain ASCII

  // A dot in a value name separates levels, so a.b ends up as b inside an object a, while brackets
  // and slashes are ordinary characters. Numbers are stored as signed 32-bit values: 4294967295 is
  // written as -1 and reads back as 4294967295.
  struct {
    const char* pszLabel;
    const char16_t* pszName;
    const char* pszFilter;
    const char* pszStored;
  } names[] = {
      {"dot splits", u"a.b", ".HKEY_CURRENT_USER.K.a.b", "1"},
      {"brackets and slash stay", u"x[1]/y", ".HKEY_CURRENT_USER.K[\"x[1]/y\"]", "2"},
      {"all ones as -1", u"big", ".HKEY_CURRENT_USER.K.big", "-1"},
  };
  uint32_t nValues[] = {1, 2, 4294967295u};
  for (size_t i = 0; i < std::size(names); i++) {
    SCOPED_TRACE(names[i].pszLabel);
    ASSERT_TRUE(GfSetKeyValue(nValues[i], u"HKEY_CURRENT_USER", u"K", names[i].pszName, sErr, 0))
        << Std(sErr);
    EXPECT_EQ(Jq("registry.json", names[i].pszFilter), names[i].pszStored);
    uint32_t nBack = 0;
    EXPECT_TRUE(GfGetKeyValue(nBack, u"HKEY_CURRENT_USER", u"K", names[i].pszName, sErr, 0));
    EXPECT_EQ(nBack, nValues[i]);
  }
}

// A read converts nothing. The string 5 is no number, 5.0 is no integer, 4294967296 is one more
// than 32 bits can hold, and true is neither a number nor a string.
TEST_F(RegistryStorage, ReadsAreKindStrict) {
  m_dir.Write("one.json",
              "{\"HKEY_LOCAL_MACHINE\":{\"K\":{\"s\":\"5\",\"n\":5,\"f\":5.0,\"huge\":4294967296,"
              "\"w\":true}}}\r\n");
  CStringT<char> sErr;
  ASSERT_TRUE(GfSetRegistryFile(C(m_dir.File("one.json")), sErr, false)) << Std(sErr);
  struct {
    const char16_t* pszName;
    bool bInt;
    bool bStr;
  } cases[] = {{u"s", false, true},
               {u"n", true, false},
               {u"f", false, false},
               {u"huge", false, false},
               {u"w", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Std(GfUnicodeToUtf8(CStringT<char16_t>(c.pszName))));
    uint32_t n = 77;
    // Emptied first, because the check below relies on a kind mismatch adding no message, unlike a
    // missing value.
    sErr.Empty();
    EXPECT_EQ(GfGetKeyValue(n, u"HKEY_LOCAL_MACHINE", u"K", c.pszName, sErr, 0), c.bInt);
    if (!c.bInt) {
      EXPECT_EQ(Std(sErr), "");  // present, of another kind: no text
    }
    CStringT<char16_t> s(u"old");
    GfGetKeyValueSilent(s, u"HKEY_LOCAL_MACHINE", u"K", c.pszName, 0);
    // The target keeps its old text unless the stored value is a string.
    EXPECT_EQ(s == u"old", !c.bStr);
  }
  uint32_t n = 7;
  // The silent readers treat a missing value differently: this one keeps the caller's number, the
  // next returns the given default, and TavGetKeyValueSilent empties its string.
  GfGetKeyValueSilent(n, u"HKEY_LOCAL_MACHINE", u"K", u"missing", 0);
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(TavGetIntValueSilent(u"HKEY_LOCAL_MACHINE", u"None", u"x", 9), 9u);
  CStringT<char> s8("keep?");
  TavGetKeyValueSilent(s8, u"HKEY_LOCAL_MACHINE", u"K", u"missing");
  EXPECT_TRUE(s8.IsEmpty());
  EXPECT_FALSE(GfGetKeyValue(n, u"HKEY_LOCAL_MACHINE", u"K", u"missing", sErr, 0));
  EXPECT_EQ(
      Std(sErr),
      "CSafeRegKey::GetValue: Registry value does not exist 'HKEY_LOCAL_MACHINE\\K\\missing'");
}

TEST_F(RegistryStorage, RootsRouteToTheirFiles) {
  BindLikeTheClient();
  CStringT<char> sErr;
  // Roots are matched without regard to case, but the file records the spelling used by the
  // writer.
  ASSERT_TRUE(GfSetKeyValue(1u, u"hkey_current_user", u"K", u"v", sErr, 0)) << Std(sErr);
  EXPECT_EQ(Jq("registry.json", "keys"), "[\"hkey_current_user\"]");
  ASSERT_TRUE(GfSetKeyValue(2u, u"Software", u"X", u"v", sErr, 0)) << Std(sErr);
  EXPECT_EQ(Jq("shared_registry.json", "."), "{\"Software\":{\"X\":{\"v\":2}}}");
  sErr.Empty();
  // No file is bound for this root, so the write fails, and it does so without a message. Callers
  // cannot count on finding error text after every failure.
  EXPECT_FALSE(GfSetKeyValue(3u, u"HKEY_USERS", u"K", u"v", sErr, 0));
  EXPECT_EQ(Std(sErr), "");
  // A second binding of a root keeps the first file.
  EXPECT_TRUE(GfAddRegistryFileForKey(C(m_dir.File("other.json")), u"HKEY_LOCAL_MACHINE", sErr));
  // Two files for four bound roots: roots that name the same path share one entry, and the refused
  // second binding adds none.
  EXPECT_EQ(g_safeRegData.FileCount(), 2);
}

// Covers content of the wrong shape and content that does not parse. The binding calls must fail
// without rewriting the file, since saving over it would destroy what a user may still want to
// recover.
TEST_F(RegistryStorage, FilesItCannotReadAreLeftAlone) {
  struct {
    const char* pszLabel;
    const char* pszContent;
  } cases[] = {
      {"array", "[1,2]\r\n"},
      {"broken", "{\"HKEY_LOCAL_MACHINE\": {\"keep\": 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Clears the bindings left from the previous case, so that the root count checked below starts
    // from zero.
    GfResetRegistryContext();
    m_dir.Write("bad.json", c.pszContent);
    CStringT<char> sErr;
    EXPECT_FALSE(GfAddRegistryFileForKey(C(m_dir.File("bad.json")), u"HKEY_LOCAL_MACHINE", sErr));
    // rfind with position 0 tests for a prefix; what follows it is the parser's own message.
    EXPECT_EQ(Std(sErr).rfind("fail to add file at path: " + m_dir.File("bad.json") +
                                  " for Key: HKEY_LOCAL_MACHINE, err: ",
                              0),
              0u);
    EXPECT_EQ(Std(sErr).back(), '\n');
    EXPECT_FALSE(
        GfAddRegistryFileForKeyFixed(C(m_dir.File("bad.json")), u"HKEY_LOCAL_MACHINE", sErr));
    EXPECT_EQ(m_dir.Read("bad.json"), c.pszContent);
    EXPECT_FALSE(GfSetRegistryFile(C(m_dir.File("bad.json")), sErr, true));
    // A refused file leaves no root bound to it.
    EXPECT_EQ(g_safeRegData.RootKeyCount(), 0);
    EXPECT_EQ(m_dir.Read("bad.json"), c.pszContent);
  }
  // A missing file, in a missing folder, is made.
  CStringT<char> sErr;
  EXPECT_TRUE(
      GfAddRegistryFileForKeyFixed(C(m_dir.File("new/registry.json")), u"HKEY_CURRENT_USER", sErr))
      << Std(sErr);
  EXPECT_EQ(JqCanonical(m_dir.Read("new/registry.json")), "{}");
}

TEST_F(RegistryStorage, AChangeNeverOverwritesAFileThatTurnedBad) {
  BindLikeTheClient();
  CStringT<char> sErr;
  ASSERT_TRUE(GfSetKeyValue(1u, u"HKEY_CURRENT_USER", u"K", u"a", sErr, 0));
  const std::string sBroken = "{\"HKEY_CURRENT_USER\": {\"K\": {\"a\": 1, ";
  // Written behind the registry's back after a good load, so the next change has to notice that
  // the file no longer parses.
  m_dir.Write("registry.json", sBroken);
  EXPECT_FALSE(GfSetKeyValue(2u, u"HKEY_CURRENT_USER", u"K", u"b", sErr, 0));
  EXPECT_FALSE(Std(sErr).empty());
  EXPECT_EQ(m_dir.Read("registry.json"), sBroken);
  // A file removed meanwhile is written anew from the last load.
  ::unlink(m_dir.File("registry.json").c_str());
  EXPECT_TRUE(GfSetKeyValue(2u, u"HKEY_CURRENT_USER", u"K", u"b", sErr, 0)) << Std(sErr);
  // The value a survives the deletion because it was still in the loaded document. The b here
  // comes from the second attempt, as the first one failed and saved nothing.
  EXPECT_EQ(Jq("registry.json", ".HKEY_CURRENT_USER.K"), "{\"a\":1,\"b\":2}");
}

// The lock file lies in a folder other users may write: a symbolic link
// planted at its name was followed, so a writer created (or opened) the
// file it named. Such a lock is refused, the link's target is left as it
// was, and the registry file is neither made nor changed.
TEST_F(RegistryStorage, ALockFileThatIsASymbolicLinkIsRefused) {
  // A second folder, so that anything created or changed through the link shows up apart from the
  // registry's own files.
  CTempDir elsewhere;
  const std::string sLock = m_dir.File("tav-lock-QzRegistry");
  const std::string sRefusal = "the registry lock file '" + sLock + "' is a symbolic link";
  CStringT<char> sErr;

  // Planted before the first binding, naming a file that does not exist.
  ASSERT_EQ(0, ::symlink(elsewhere.File("planted").c_str(), sLock.c_str()));
  EXPECT_FALSE(
      GfAddRegistryFileForKeyFixed(C(m_dir.File("registry.json")), u"HKEY_CURRENT_USER", sErr));
  EXPECT_NE(Std(sErr).find(sRefusal), std::string::npos) << Std(sErr);
  EXPECT_TRUE(elsewhere.Names().empty());
  // The link is still the sole entry, so the refusal came before the registry file was created.
  EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"tav-lock-QzRegistry"});

  // Planted after a binding, naming a file of someone else's.
  ASSERT_EQ(0, ::unlink(sLock.c_str()));
  BindLikeTheClient();
  ASSERT_TRUE(GfSetKeyValue(1u, u"HKEY_CURRENT_USER", u"K", u"a", sErr, 0)) << Std(sErr);
  const std::string sBefore = m_dir.Read("registry.json");
  elsewhere.Write("victim", "keep");
  // The earlier write left a real lock file behind. It has to go first, because symlink fails if
  // the name is taken.
  ASSERT_EQ(0, ::unlink(sLock.c_str()));
  ASSERT_EQ(0, ::symlink(elsewhere.File("victim").c_str(), sLock.c_str()));
  sErr.Empty();
  // Writes a different number under the same name, so a change that slipped through would alter
  // the file.
  EXPECT_FALSE(GfSetKeyValue(2u, u"HKEY_CURRENT_USER", u"K", u"a", sErr, 0));
  EXPECT_NE(Std(sErr).find(sRefusal), std::string::npos) << Std(sErr);
  EXPECT_EQ(elsewhere.Read("victim"), "keep");
  EXPECT_EQ(m_dir.Read("registry.json"), sBefore);
}

// Keys are JSON objects and values are plain members in the same tree, so one name cannot be both.
// Writing a value over the key Sub would lose its contents, and using the value v as a key would
// replace the 1. Both writes are refused and the file stays as it was.
TEST_F(RegistryStorage, KeysAndValuesNeverReplaceEachOther) {
  BindLikeTheClient();
  CStringT<char> sErr;
  ASSERT_TRUE(GfSetKeyValue(1u, u"HKEY_CURRENT_USER", u"K\\Sub", u"v", sErr, 0));
  EXPECT_FALSE(GfSetKeyValue(2u, u"HKEY_CURRENT_USER", u"K", u"Sub", sErr, 0));
  EXPECT_EQ(Std(sErr), "registry key and value clash at 'HKEY_CURRENT_USER.K.Sub'");
  EXPECT_FALSE(GfSetKeyValue(3u, u"HKEY_CURRENT_USER", u"K\\Sub\\v", u"w", sErr, 0));
  EXPECT_EQ(Jq("registry.json", "."), "{\"HKEY_CURRENT_USER\":{\"K\":{\"Sub\":{\"v\":1}}}}");
  // The unnamed value has no place of its own: deleting it keeps the key.
  CSafeRegKey key;
  ASSERT_TRUE(key.Open(u"HKEY_CURRENT_USER", u"K\\Sub", sErr));
  EXPECT_FALSE(key.DeleteValue(u"", sErr));
  EXPECT_EQ(Jq("registry.json", ".HKEY_CURRENT_USER.K.Sub.v"), "1");
}

TEST_F(RegistryStorage, KeyHandleAndDeleters) {
  BindLikeTheClient();
  CStringT<char> sErr;
  CSafeRegKey key;
  // An empty part at the end, at the start or in the middle makes a path invalid, and the handle
  // refuses it before any file is touched.
  for (const char16_t* pszBad : {u"K\\", u"\\K", u"K\\\\L"}) {
    EXPECT_FALSE(key.Create(u"HKEY_CURRENT_USER", pszBad, sErr));
    EXPECT_EQ(Std(sErr).rfind("CSafeRegKey: Registry key is invalid 'HKEY_CURRENT_USER\\", 0), 0u);
  }
  std::string sBefore = m_dir.Read("registry.json");
  // Create only attaches the handle to a path. An empty key therefore leaves no trace on disk, and
  // the first SetValue adds the missing levels.
  ASSERT_TRUE(key.Create(u"HKEY_CURRENT_USER", u"New\\Key", sErr));
  EXPECT_TRUE(static_cast<bool>(key));
  EXPECT_EQ(m_dir.Read("registry.json"), sBefore);  // nothing until a value is written
  ASSERT_TRUE(key.SetValue(CStringT<char16_t>(u"x"), u"a", sErr));
  ASSERT_TRUE(key.SetValue(5u, u"b", sErr));
  uint32_t n = 0;
  EXPECT_FALSE(key.GetValue(n, u"a", sErr));  // a string, asked as a number

  // Starts at 1 so that the 0 checked below has to come from the call.
  long nResult = 1;
  QzDeleteRegValueSilent(u"HKEY_CURRENT_USER", u"New\\Key", u"a", false, nResult);
  EXPECT_EQ(nResult, 0);
  EXPECT_EQ(Jq("registry.json", ".HKEY_CURRENT_USER.New.Key"), "{\"b\":5}");
  GfDeleteValueSilent(u"HKEY_CURRENT_USER", u"No\\Such", u"b", 0);
  // Deleting a key that is not there counts as success.
  EXPECT_TRUE(GfDeleteRegKey(u"HKEY_CURRENT_USER", u"New", u"Nothing", sErr, 0));
  // With an empty subkey name the key itself is removed. Its parent stays, even when that leaves
  // an empty object.
  GfDeleteKeySilent(u"HKEY_CURRENT_USER", u"New\\Key", u"", 0);
  EXPECT_EQ(Jq("registry.json", "."), "{\"HKEY_CURRENT_USER\":{\"New\":{}}}");
  // This variant refuses with a fixed message. Values are deleted through the key handle or the
  // silent functions used above.
  EXPECT_FALSE(GfDeleteRegValue(u"HKEY_CURRENT_USER", u"New", u"b", sErr, 0));
  EXPECT_EQ(Std(sErr), "Not implemented");

  CSafeRegKey glimfora;
  // Opening needs the key to exist already and wraps the inner error in its own text.
  // GfGetGlimforaKey succeeds in the same state and yields a handle to the path.
  EXPECT_FALSE(GfOpenGlimforaKey(glimfora, sErr));
  EXPECT_EQ(Std(sErr).rfind("Glimfora cannot create registry keys that are necessary for its "
                            "work:\nCSafeRegKey::Open: Registry key does not exist",
                            0),
            0u);
  EXPECT_TRUE(GfGetGlimforaKey(glimfora, sErr));
  EXPECT_TRUE(glimfora.GetKey() == u"HKEY_CURRENT_USER\\Software\\Tavro Systems\\Glimfora");
}

// Two processes write distinct values into one file at the same time; each
// change holds the file lock across its reload, edit and save, so none of
// them is lost.
TEST_F(RegistryStorage, ConcurrentWritersLoseNothing) {
  BindLikeTheClient();
  constexpr int kWrites = 25;
  pid_t aPids[2];
  for (int nChild = 0; nChild < 2; nChild++) {
    // The children inherit the bindings made above, and from then on they share nothing but the
    // files, including the lock.
    aPids[nChild] = ::fork();
    ASSERT_GE(aPids[nChild], 0);
    if (aPids[nChild] == 0) {
      CStringT<char> sErr;
      bool bOk = true;
      for (int i = 0; i < kWrites; i++) {
        CStringT<char16_t> sName;
        sName.Format(u"p%d_%d", nChild, i);
        // The write stands before the && so that it runs even after an earlier one failed; the
        // other way round, the first failure would skip the rest.
        bOk = GfSetKeyValue(static_cast<uint32_t>(i), u"HKEY_CURRENT_USER", u"K", sName, sErr, 0) &&
              bOk;
      }
      ::_exit(bOk ? 0 : 1);
    }
  }
  for (pid_t pid : aPids) {
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
  }
  // Both children have ended by now. Their names differ by child number and index, from p0_0 to
  // p1_24, so 50 entries mean that no save overwrote another.
  EXPECT_EQ(Jq("registry.json", ".HKEY_CURRENT_USER.K | length"), std::to_string(2 * kWrites));
}

TEST(RegistryPaths, LinuxPlaces) {
  EXPECT_EQ(Std(TavSharedRegistryFilePath()), "/var/lib/zemo/shared/shared_registry.json");
  // The folder in front depends on the user, so only the part the program adds is checked.
  EXPECT_EQ(Std(TavUserRegistryFilePath()).find("/Zemo/registry.json") != std::string::npos, true);
}

}  // namespace

namespace {

// A file rewritten in place by another program (same size, no rename) is
// read again: the loaded document is kept only while the file's identity,
// size and times stay as they were.
TEST_F(RegistryStorage, ReadsSeeEveryOutsideChange) {
  CStringT<char> sErr;
  ASSERT_TRUE(GfSetRegistryFile(C(m_dir.File("one.json")), sErr, true)) << Std(sErr);
  GfSetKeyValueSilent(1u, u"HKEY_CURRENT_USER", u"K", u"v", 0);
  for (uint32_t n = 2; n < 6; n++) {
    // This read matters as much as the second one: it makes the registry hold the old document
    // just before the file changes.
    EXPECT_EQ(TavGetIntValueSilent(u"HKEY_CURRENT_USER", u"K", u"v", 0), n - 1);
    std::string s = m_dir.Read("one.json");
    // The value is the only digit in the file, so the first match is the right place. Staying
    // below 6 keeps it at one digit, and so the size constant.
    const size_t pos = s.find(std::to_string(n - 1));
    ASSERT_NE(pos, std::string::npos) << s;
    s[pos] = static_cast<char>('0' + n);
    m_dir.Write("one.json", s);  // in place: the same inode and size
    EXPECT_EQ(TavGetIntValueSilent(u"HKEY_CURRENT_USER", u"K", u"v", 0), n);
  }
}

}  // namespace

namespace {

// The one-call silent readers join and look up the path in one go; they
// must answer exactly as opening the key and reading the value does, also
// for odd joins and for a root that claims a value's path for another file.
TEST_F(RegistryStorage, SilentReadsAnswerAsTheKeyHandle) {
  CStringT<char> sErr;
  // Bound to a path below HKEY_CURRENT_USER. The longest matching root wins, so the value v inside
  // K belongs to other.json, while the rest of K belongs to registry.json.
  ASSERT_TRUE(
      GfAddRegistryFileForKeyFixed(C(m_dir.File("other.json")), u"HKEY_CURRENT_USER\\K\\v", sErr))
      << Std(sErr);
  ASSERT_TRUE(
      GfAddRegistryFileForKeyFixed(C(m_dir.File("registry.json")), u"HKEY_CURRENT_USER", sErr))
      << Std(sErr);
  ASSERT_TRUE(GfSetKeyValue(7u, u"HKEY_CURRENT_USER", u"K", u"n", sErr, 0)) << Std(sErr);
  ASSERT_TRUE(
      GfSetKeyValue(CStringT<char16_t>(u"text"), u"HKEY_CURRENT_USER", u"K\\S", u"s", sErr, 0))
      << Std(sErr);
  ASSERT_TRUE(GfSetKeyValue(9u, u"HKEY_CURRENT_USER", u"K", u"v", sErr, 0)) << Std(sErr);
  // The file still holds the full path from the top, not one relative to the root it is bound to.
  EXPECT_EQ(Jq("other.json", "."), "{\"HKEY_CURRENT_USER\":{\"K\":{\"v\":9}}}");

  // The root, key and name are joined into one path, so the same value can be reached by several
  // splits: K\n with an empty or null name, or an empty key with the name K\n. Misplaced
  // backslashes and unbound roots must fail alike on both routes.
  struct {
    const char* pszLabel;
    const char16_t* pszRoot;
    const char16_t* pszKey;
    const char16_t* pszName;
  } cases[] = {
      {"number", u"HKEY_CURRENT_USER", u"K", u"n"},
      {"string asked as number", u"HKEY_CURRENT_USER", u"K\\S", u"s"},
      {"the key itself is the value", u"HKEY_CURRENT_USER", u"K\\n", u""},
      {"null name", u"HKEY_CURRENT_USER", u"K\\n", nullptr},
      {"name holds the key path", u"HKEY_CURRENT_USER", u"", u"K\\n"},
      {"null key", u"HKEY_CURRENT_USER", nullptr, u"K\\S\\s"},
      {"missing key", u"HKEY_CURRENT_USER", u"Nope", u"n"},
      {"missing value", u"HKEY_CURRENT_USER", u"K", u"none"},
      {"value claimed by a longer root", u"HKEY_CURRENT_USER", u"K", u"v"},
      {"key claimed by a longer root", u"HKEY_CURRENT_USER", u"K\\v", u""},
      {"leading backslash", u"HKEY_CURRENT_USER", u"\\K", u"n"},
      {"trailing backslash", u"HKEY_CURRENT_USER", u"K\\", u"n"},
      {"doubled backslash", u"HKEY_CURRENT_USER", u"K", u"S\\\\s"},
      {"root ends in a backslash", u"HKEY_CURRENT_USER\\", u"K", u"n"},
      {"empty root", u"", u"K", u"n"},
      {"null root", nullptr, u"K", u"n"},
      {"unbound root", u"HKEY_LOCAL_MACHINE", u"K", u"n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSafeRegKey key;
    uint32_t nByHandle = 1234;
    CStringT<char16_t> sByHandle(u"default");
    // If the key cannot be opened, the defaults set above remain as the expected answer. The same
    // holds for a value of the other kind, since the handle is asked for both a number and a
    // string.
    if (key.Open(c.pszRoot, c.pszKey, sErr)) {
      key.GetValueSilent(nByHandle, c.pszName);
      key.GetValueSilent(sByHandle, c.pszName);
    }
    EXPECT_EQ(TavGetIntValueSilent(c.pszRoot, c.pszKey, c.pszName, 1234), nByHandle);
    CStringT<char16_t> sSilent(u"default");
    GfGetKeyValueSilent(sSilent, c.pszRoot, c.pszKey, c.pszName, 0);
    EXPECT_TRUE(sSilent == sByHandle) << Std(GfUnicodeToUtf8(sSilent));
  }
  // Comparing the two routes would also pass if both returned their defaults, so these checks pin
  // real values, one from each file.
  EXPECT_EQ(TavGetIntValueSilent(u"HKEY_CURRENT_USER", u"K", u"v", 0), 9u);
  EXPECT_EQ(TavGetIntValueSilent(u"HKEY_CURRENT_USER", u"K", u"n", 0), 7u);
}

}  // namespace
