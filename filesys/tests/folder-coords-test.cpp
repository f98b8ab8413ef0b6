// folder-coords-test.cpp: the folder options, folder coordinates and file
// lists: their stored forms (exact texts and round trips, older layouts),
// comparisons, the overlay choice, the password forms and the "/conn="
// Base64 text (filesys/qz-folder-coords.h).
#include "filesys/qz-folder-coords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "portable/crypto/tav-data-blob.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-password.h"
#include "portable/formats/tav-json-write.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Runs a writer into a string; fails the test when it fails.
template <typename Write>
CStr Written(const Write& write) {
  // The stream is opened with false to write into sOut; ReadFrom passes true to read. EXPECT is
  // used because gtest's ASSERT macros need a function that returns void, so after a failed write
  // the partial text is still returned and the caller's comparison fails as well.
  CStr sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(stream.Open(false, err, sErr));
  EXPECT_TRUE(write(stream, err, sErr)) << static_cast<const char*>(sErr);
  return sOut;
}

// Runs a reader over `sText`; the result, with the error in `sErrOut`.
template <typename Read>
bool ReadFrom(const char* pszText, const Read& read, CStr* pErrOut = nullptr,
              TavTermErr* pKind = nullptr) {
  CStr sIn(pszText);
  TavStrStream stream(sIn);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(stream.Open(true, err, sErr));
  // The result is handed back and not checked here, so the same helper serves the tests that
  // expect a reader to fail. Only the opening of the stream must succeed.
  const bool bOk = read(stream, err, sErr);
  if (pErrOut != nullptr) *pErrOut = sErr;
  if (pKind != nullptr) *pKind = err;
  return bOk;
}

// Options with every field away from its default.
QzFolderOptionsFS NonDefaultOptions() {
  // A field that a stored form drops comes back with its default, so it shows up only if the value
  // here differs from that default. A new option needs a non-default value here and a comparison
  // in ExpectSameOptions, or its loss goes unnoticed.
  QzFolderOptionsFS o;
  o.nCompressType = 3;
  o.nCipherType = -2;
  o.bEncryptBodies = o.bEncryptPaths = o.bPreferEncrypted = o.bPreferCompressed = true;
  o.bFatLike = o.bUnMountOnDisconnect = o.bNoQzData = o.bCompareCheckSums = true;
  o.bCompareAttrs = o.bCompareOwner = o.bCompareACL = o.bCompareExtendedAttrs = true;
  o.bTrustStateFile = true;
  // This switch is on by default, so false is the value that differs.
  o.bUseTmpDestFile = false;
  // Not a real garbled form: the stored forms carry the text as it is, without decoding it. The
  // quote and the backslash make the Tix and JSON writers escape and their readers undo it.
  o.sEncryptionPasswd = "garbled\"\\x";
  o.sEncryptionPasswdEncLocA = "loc";
  o.sEncryptionPasswdEncMasterA = "master";
  // One permission value is small and the other has bit 31 set, so the round trips also cover a
  // number above the signed 32-bit range.
  o.nFilePerms = 0600;
  o.nFolderPerms = 0x800001C0;
  return o;
}

// Every field of two option records, the uncompared ones included.
void ExpectSameOptions(const QzFolderOptionsFS& a, const QzFolderOptionsFS& b, bool bWithLocMaster,
                       const char* pszLabel) {
  // This comparison leaves out the fields that are checked one by one below, so a true result
  // alone doesn't prove that the records are the same.
  CStr sDiff;
  EXPECT_TRUE(QzCompare_FolderOptsFs(a, b, sDiff))
      << pszLabel << ": " << static_cast<const char*>(sDiff);
  EXPECT_EQ(a.bCompareCheckSums, b.bCompareCheckSums) << pszLabel;
  EXPECT_EQ(a.bCompareAttrs, b.bCompareAttrs) << pszLabel;
  EXPECT_EQ(a.bCompareOwner, b.bCompareOwner) << pszLabel;
  EXPECT_EQ(a.bCompareACL, b.bCompareACL) << pszLabel;
  EXPECT_EQ(a.bCompareExtendedAttrs, b.bCompareExtendedAttrs) << pszLabel;
  EXPECT_EQ(a.bTrustStateFile, b.bTrustStateFile) << pszLabel;
  EXPECT_EQ(a.bUseTmpDestFile, b.bUseTmpDestFile) << pszLabel;
  // The Tic form carries both texts and its test passes true. Tix has no line for the local form,
  // so that test passes false.
  if (bWithLocMaster) {
    EXPECT_EQ(a.sEncryptionPasswdEncLocA, b.sEncryptionPasswdEncLocA) << pszLabel;
    EXPECT_EQ(a.sEncryptionPasswdEncMasterA, b.sEncryptionPasswdEncMasterA) << pszLabel;
  }
}

// ---------------------------------------------------------------------------
// Options: stored forms

TEST(FolderOptionsForms, TicTextAndRoundTrip) {
  const QzFolderOptionsFS defaults;
  // The whole text is fixed here, tags and order included, because stored records depend on it.
  // Numbers follow "=", strings have a length in front, so an empty one is "w:0:". The two large
  // values are 0x80000000 plus octal 0644 (420), giving 2147484068, and plus octal 0755 (493),
  // giving 2147484141.
  EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) { return defaults.PutTic(s, e, m); }),
            CStr("[t=1|f=0|n=0|e=0|p=0|w:0:|W:0:|X:0:|1=0|3=0|4=0|5=2147484068|6=2147484141|7=0|"
                 "A=0|B=0|C=0|D=0|E=0|c=0|r=0|]"));

  const QzFolderOptionsFS o = NonDefaultOptions();
  const CStr sTic =
      Written([&](TavStream& s, TavTermErr& e, CStr& m) { return o.PutTic(s, e, m); });
  QzFolderOptionsFS back;
  EXPECT_TRUE(
      ReadFrom(sTic, [&](TavStream& s, TavTermErr& e, CStr& m) { return back.GetTic(s, e, m); }));
  ExpectSameOptions(o, back, true, "tic");
}

TEST(FolderOptionsForms, TicReaderTakesOlderTagAndSkipsUnknown) {
  QzFolderOptionsFS o;
  // The unknown "z" is passed over by its stated length of 3, and reading goes on at the next tag.
  // The single older "P" then switches on both the body and the path encryption, and "c=5" sets
  // the compression type.
  EXPECT_TRUE(ReadFrom("[z:3:abc|P=1|c=5|]",
                       [&](TavStream& s, TavTermErr& e, CStr& m) { return o.GetTic(s, e, m); }));
  EXPECT_TRUE(o.bEncryptBodies);
  EXPECT_TRUE(o.bEncryptPaths);
  EXPECT_EQ(o.nCompressType, 5);

  QzFolderOptionsFS bad;
  CStr sErr;
  TavTermErr kind;
  // "e=1" is stored before "c=x" fails as a number, and the reader doesn't roll back. A caller
  // that gets false therefore holds a partly filled record.
  EXPECT_FALSE(ReadFrom(
      "[e=1|c=x|]", [&](TavStream& s, TavTermErr& e, CStr& m) { return bad.GetTic(s, e, m); },
      &sErr, &kind));
  EXPECT_EQ(kind, TavTErr_Failure);
  EXPECT_TRUE(bad.bEncryptBodies) << "fields before the failure stay set";
}

TEST(FolderOptionsForms, TixTexts) {
  struct Case {
    const char* pszLabel;
    QzFolderOptionsFS opts;
    bool bWriteAll;
    const char* pszText;
  };
  QzFolderOptionsFS noTmp;
  noTmp.bUseTmpDestFile = false;
  QzFolderOptionsFS someSet;
  // The assignments are deliberately not in the order of the output: the expected text has the ACL
  // line, the cipher type, then the permissions, which is the writer's own order. Permissions are
  // written in octal with a leading 0.
  someSet.bCompareACL = true;
  someSet.nCipherType = 7;
  someSet.nFolderPerms = 0700;
  const Case kCases[] = {
      {"defaults", QzFolderOptionsFS(), false, "<FolderOptions>\n</FolderOptions>\n"},
      {"tmp file off", noTmp, false, "<FolderOptions>\nUseTmpDestFile = No\n</FolderOptions>\n"},
      {"some set, depth 1", someSet, false,
       "<FolderOptions>\n  CompareACL = Yes\n  CipherType = 7\n  NewFolderPerms = 0700\n"
       "</FolderOptions>\n"},
  };
  for (const Case& c : kCases) {
    // The depth comes from the first letter of the label: only "some set, depth 1" starts with "s"
    // and gets depth 1. Another label with that first letter would be indented too. Depth 1 puts
    // two spaces before the inner lines, but none before the opening and closing tags.
    const int nDepth = c.pszLabel[0] == 's' ? 1 : 0;
    EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) {
                return c.opts.PutTix(s, c.bWriteAll, nDepth, e, m);
              }),
              CStr(c.pszText))
        << c.pszLabel;
  }
  // With the write-all flag, values equal to their defaults get a line too, even the empty
  // password. Octal 020000000644 is 2 * 8^10, which is 0x80000000, plus 0644: the same default as
  // 2147484068 in the Tic text.
  const CStr sAll = Written([&](TavStream& s, TavTermErr& e, CStr& m) {
    return QzFolderOptionsFS().PutTix(s, true, 0, e, m);
  });
  EXPECT_NE(sAll.Find("UseTmpDestFile = Yes\n"), -1);
  EXPECT_NE(sAll.Find("NewFilePerms = 020000000644\n"), -1);
  EXPECT_NE(sAll.Find("NewFolderPerms = 020000000755\n"), -1);
  EXPECT_NE(sAll.Find("EncryptionPassword = \"\"\n"), -1);
}

TEST(FolderOptionsForms, TixRoundTripAndErrors) {
  const QzFolderOptionsFS o = NonDefaultOptions();
  // Both modes must read back alike. The short text leaves out default values, which works because
  // the reader starts from a fresh record that already holds them.
  for (bool bAll : {false, true}) {
    const CStr sTix =
        Written([&](TavStream& s, TavTermErr& e, CStr& m) { return o.PutTix(s, bAll, 1, e, m); });
    QzFolderOptionsFS back;
    EXPECT_TRUE(
        ReadFrom(sTix, [&](TavStream& s, TavTermErr& e, CStr& m) { return back.GetTix(s, e, m); }));
    ExpectSameOptions(o, back, false, bAll ? "tix all" : "tix");
    EXPECT_TRUE(back.sEncryptionPasswdEncLocA.IsEmpty()) << "no Tix line for the local form";
  }
  QzFolderOptionsFS skipped;
  // The unknown element is skipped up to its own closing tag, with the line inside it, and FatLike
  // after it is still read.
  EXPECT_TRUE(
      ReadFrom("<FolderOptions>\nOther = <X>\na = 1\n</X>\nFatLike = Yes\n</FolderOptions>\n",
               [&](TavStream& s, TavTermErr& e, CStr& m) { return skipped.GetTix(s, e, m); }));
  EXPECT_TRUE(skipped.bFatLike);

  QzFolderOptionsFS bad;
  CStr sErr;
  TavTermErr kind;
  // A quoted name is refused even when it spells a known option, and the message repeats the name.
  EXPECT_FALSE(ReadFrom(
      "<FolderOptions>\n\"FatLike\" = Yes\n</FolderOptions>\n",
      [&](TavStream& s, TavTermErr& e, CStr& m) { return bad.GetTix(s, e, m); }, &sErr, &kind));
  EXPECT_EQ(kind, TavTErr_Failure);
  EXPECT_EQ(sErr, CStr("string where token expected: FatLike"));
}

TEST(FolderOptionsForms, JsonTexts) {
  const QzFolderOptionsFS defaults;
  EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) {
              return defaults.PutJson(s, 0, false, 0, e, m);
            }),
            CStr("{}"));
  QzFolderOptionsFS o;
  o.nCompressType = 2;
  o.bFatLike = true;
  o.nFilePerms = 0x80000180;
  o.sEncryptionPasswdEncLocA = "never-in-json";
  // Only what differs from the defaults is written. The permissions appear as an unsigned decimal,
  // 0x80000180 = 2147483648 + 384 = 2147484032, and not as a negative number. The local password
  // form was set above and must be missing from the text.
  EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) {
              return o.PutJson(s, 0, false, 0, e, m);
            }),
            CStr("{\"nCompressType\":2,\"bFatLike\":true,\"nFilePerms\":2147484032}"));
  // At depth 1 the members are indented by eight spaces and the closing brace by four, while the
  // opening brace has no indent.
  EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) {
              return o.PutJson(s, 1, false, enJsonPutPretty, e, m);
            }),
            CStr("{\n        \"nCompressType\": 2,\n        \"bFatLike\": true,\n"
                 "        \"nFilePerms\": 2147484032\n    }"));
}

TEST(FolderOptionsForms, JsonReading) {
  struct Case {
    const char* pszLabel;
    const char* pszJson;
    bool bOk;
  };
  // Each case starts from the same record with changed permissions and
  // bFatLike set.
  QzFolderOptionsFS start;
  start.nFilePerms = 1;
  start.nFolderPerms = 2;
  start.bFatLike = true;

  QzFolderOptionsFS o = start;
  // Reading into a used record merges the switches but resets the permissions: the 1 and 2 set in
  // start give way to the defaults, though the text doesn't mention them. The comma before the
  // closing brace is accepted.
  EXPECT_TRUE(ReadFrom("{\"nCompressType\": 4, }", [&](TavStream& s, TavTermErr& e, CStr& m) {
    return o.GetJson(s, 0, false, e, m);
  }));
  EXPECT_EQ(o.nCompressType, 4);
  EXPECT_EQ(o.nFilePerms, kQzDefaultNewFilePerms) << "absent permissions take their defaults";
  EXPECT_EQ(o.nFolderPerms, kQzDefaultNewFolderPerms);
  EXPECT_TRUE(o.bFatLike) << "absent switches keep their values";

  o = start;
  // Wrong kinds don't fail the read. A bare word, a fraction where a whole number belongs, a 1 for
  // a switch and a number for a string each leave their field alone. A key in single quotes is
  // still matched, and an unknown key without quotes is skipped with its nested value.
  EXPECT_TRUE(
      ReadFrom("{\"nCompressType\": abc, \"nCipherType\": .5, \"bNoQzData\": 1, "
               "'bCompareACL': true, \"sEncryptionPasswdGarbledA\": 5, other: [1,{}]}",
               [&](TavStream& s, TavTermErr& e, CStr& m) { return o.GetJson(s, 0, false, e, m); }));
  EXPECT_EQ(o.nCompressType, 0) << "a value of the wrong kind is skipped";
  EXPECT_EQ(o.nCipherType, 0);
  EXPECT_FALSE(o.bNoQzData);
  EXPECT_TRUE(o.bCompareACL);
  EXPECT_TRUE(o.sEncryptionPasswd.IsEmpty());

  o = start;
  // In skip-only mode the text is still parsed, but the record stays as it was. Even the reset of
  // absent permissions is left out, so nFilePerms keeps its 1.
  EXPECT_TRUE(
      ReadFrom("{\"nCompressType\": 9, \"bFatLike\": false}",
               [&](TavStream& s, TavTermErr& e, CStr& m) { return o.GetJson(s, 0, true, e, m); }));
  EXPECT_EQ(o.nCompressType, 0) << "skip-only stores nothing";
  EXPECT_EQ(o.nFilePerms, 1u);
  EXPECT_TRUE(o.bFatLike);

  // Broken structure fails the read, unlike a value of the wrong kind. In the last case the comma
  // isn't the problem, since one is allowed before a closing brace: the text ends before that
  // brace comes.
  const Case kBad[] = {{"no object", "[1]", false},
                       {"missing colon", "{\"a\" 1}", false},
                       {"bad separator", "{\"a\": 1 ; }", false},
                       {"unclosed", "{\"a\": 1,", false}};
  for (const Case& c : kBad) {
    QzFolderOptionsFS bad;
    EXPECT_EQ(ReadFrom(c.pszJson, [&](TavStream& s, TavTermErr& e,
                                      CStr& m) { return bad.GetJson(s, 0, false, e, m); }),
              c.bOk)
        << c.pszLabel;
  }
}

TEST(FolderOptionsForms, JsonRoundTrip) {
  QzFolderOptionsFS o = NonDefaultOptions();
  // The JSON form carries neither the local password form nor the
  // switches it only reads, so those stay at their defaults here.
  o.sEncryptionPasswdEncLocA.Empty();
  for (bool bAll : {false, true}) {
    const CStr sJson = Written([&](TavStream& s, TavTermErr& e, CStr& m) {
      return o.PutJson(s, 0, bAll, enJsonPutPretty, e, m);
    });
    QzFolderOptionsFS back;
    EXPECT_TRUE(ReadFrom(sJson, [&](TavStream& s, TavTermErr& e, CStr& m) {
      return back.GetJson(s, 0, false, e, m);
    })) << static_cast<const char*>(sJson);
    CStr sDiff;
    // ExpectSameOptions can't be used here. It also checks the switches that this form doesn't
    // write, and those are set in o but at their defaults in back.
    EXPECT_TRUE(QzCompare_FolderOptsFs(o, back, sDiff)) << static_cast<const char*>(sDiff);
    EXPECT_EQ(back.sEncryptionPasswdEncMasterA, o.sEncryptionPasswdEncMasterA);
  }
}

// ---------------------------------------------------------------------------
// Options: comparison, overlay, log text

TEST(FolderOptionsCompare, DiffNamesAndOverlayType) {
  QzFolderOptionsFS a;
  QzFolderOptionsFS b;
  b.bEncryptPaths = true;
  b.nFolderPerms = 0;
  b.bCompareACL = true;              // not compared
  b.bUseTmpDestFile = false;         // not compared
  b.sEncryptionPasswdEncLocA = "x";  // not compared
  CStr sDiff;
  // Each differing field adds its name and "; " to the text, so two differences give
  // "bEncryptPaths; nFolderPerms; ".
  EXPECT_FALSE(QzCompare_FolderOptsFs(a, b, sDiff));
  EXPECT_EQ(sDiff, CStr("bEncryptPaths; nFolderPerms; "));
  CStr sNotEmpty("earlier; ");
  // The result tells whether the text is empty at the end, not whether this call found a
  // difference. Comparing a with itself gives false here just because of "earlier; ", so a caller
  // must pass in an empty text for each comparison.
  EXPECT_FALSE(QzCompare_FolderOptsFs(a, a, sNotEmpty)) << "a non-empty text in gives false";

  struct Case {
    int nCompress;
    bool bBodies;
    bool bPaths;
    int nType;
  };
  // Any compression type other than 0, negative ones included, gives type 2, whatever the
  // encryption switches say: {1, true, true} is 2 and not 1. Without compression, either
  // encryption switch is enough for type 1, and with neither the type is 0.
  const Case kCases[] = {{0, false, false, 0},
                         {0, true, false, 1},
                         {0, false, true, 1},
                         {1, true, true, 2},
                         {-1, false, false, 2}};
  for (const Case& c : kCases) {
    QzFolderOptionsFS o;
    o.nCompressType = c.nCompress;
    o.bEncryptBodies = c.bBodies;
    o.bEncryptPaths = c.bPaths;
    EXPECT_EQ(QzGetAdapterFSType(o), c.nType) << c.nCompress << c.bBodies << c.bPaths;
  }
  EXPECT_EQ(QzFolderOptionsFS().StrA(), CStr());
  // The log text shows the password and the permissions by a marker only, without their values.
  // The compare switches, the temporary file switch and the local and master forms don't appear,
  // though all of them are set in this record.
  EXPECT_EQ(NonDefaultOptions().StrA(),
            CStr("encrypt-bodies; encrypt-paths; EncPwd; compress-type=3; cipher-type=-2; "
                 "fat-like; prefer-compressed; prefer-encrypted; file-perms; folder-perms; "
                 "no-qz-data; "));
}

// ---------------------------------------------------------------------------
// Options: password forms

class FolderOptionsPassword : public ::testing::Test {
 protected:
  // Both settings are shared by the whole process. The key file is placed under m_dir, and the
  // account starts out blank, so a test that needs an account password has to set it itself.
  void SetUp() override {
    QzSetLocalSecretKeyFile(CStr(m_dir.File("local-secret.key").c_str()));
    g_QzAcct_conn = QzAccountInfo();
  }
  // This runs before m_dir is destroyed, so later tests are not left with a key file path inside
  // this test's directory or with the account password it set.
  void TearDown() override {
    QzSetLocalSecretKeyFile(CStr());
    g_QzAcct_conn = QzAccountInfo();
  }

  // gtest builds a new fixture object for each test, and this member exists before SetUp runs and
  // takes its path from it.
  zemo::test::CTempDir m_dir;
};

TEST_F(FolderOptionsPassword, GarbledFormIsRepeatableAndNeverClear) {
  QzFolderOptionsFS a;
  QzFolderOptionsFS b;
  a.SetPwd("s3cret pass");
  b.SetPwd("s3cret pass");
  // The same password must give the same text in every record. With a random salt, two records
  // with equal passwords would differ in this field, and comparing the stored texts would mean
  // nothing.
  EXPECT_EQ(a.sEncryptionPasswd, b.sEncryptionPasswd);
  EXPECT_EQ(a.sEncryptionPasswd.Find("s3cret"), -1);
  EXPECT_EQ(a.GetPwd(), CStr("s3cret pass"));
  EXPECT_EQ(a.StrA().Find("s3cret"), -1);
  a.SetPwd(CStr());
  // An empty password is stored as an empty text and not as the garbled form of nothing, so an
  // empty field means that no password is set.
  EXPECT_TRUE(a.sEncryptionPasswd.IsEmpty());
  EXPECT_TRUE(a.GetPwd().IsEmpty());

  // The capture must exist before GetPwd runs. A text that can't be turned back gives an empty
  // password and raises an assertion of level 0, so from the return value alone the caller can't
  // tell it from a record without a password.
  zemo::test::CAssertCapture capture;
  QzFolderOptionsFS bad;
  bad.sEncryptionPasswd = "bm95EADjN6BoVlhiRT62GBm3";
  EXPECT_TRUE(bad.GetPwd().IsEmpty());
  // ASSERT stops the test here, because back() on an empty list is undefined.
  ASSERT_FALSE(capture.Levels().empty());
  EXPECT_EQ(capture.Levels().back(), 0);
}

TEST_F(FolderOptionsPassword, GarbledFormIsTheDataBlobTextUnderTheMasterPassword) {
  QzFolderOptionsFS o;
  o.SetPwd("s3cret pass");
  const CStr sGarbled = o.sEncryptionPasswd;
  const std::string text(sGarbled, static_cast<size_t>(sGarbled.GetLength()));
  // The URL-safe alphabet has "-" and "_" in place of "+" and "/", and the fill character "=" is
  // left off.
  EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << "URL-safe Base64: " << text;
  // Version 1, 10 iterations, padding 64, the fixed salt.
  const CStr sBlob = TavBase64Decode8(sGarbled);
  // The next check reads 14 bytes, so a shorter blob must end the test here.
  ASSERT_GT(sBlob.GetLength(), 14);
  // The header is three 16-bit numbers with the low byte first: 01 00 is 1, 0a 00 is 10 and 40 00
  // is 64. Eight salt characters follow, which makes 14 bytes. The length 6 has to be given, since
  // the literal holds zero bytes and would otherwise end after its first one.
  EXPECT_EQ(std::string(sBlob, 14), std::string("\x01\x00\x0a\x00\x40\x00", 6) + "Rw8mKo3Q");
  CStr sClear, sErr;
  TavTermErr err = TavTErr_None;
  // Decrypting with nothing but the fixed password shows that no machine or account data goes into
  // the garbled form. Changing that password would leave texts that are already stored unreadable.
  ASSERT_TRUE(TavDecryptString(sGarbled, "Rw5tKd8mPz", sClear, err, sErr))
      << static_cast<const char*>(sErr);
  EXPECT_EQ(sClear, CStr("s3cret pass"));
  // What another installation garbled with the same settings reads here.
  QzFolderOptionsFS other;
  TavEncryptString("from elsewhere", "Rw5tKd8mPz", true, 10, 64, true, other.sEncryptionPasswd);
  EXPECT_EQ(other.GetPwd(), CStr("from elsewhere"));
}

TEST_F(FolderOptionsPassword, PasswordSurvivesTicTixAndJson) {
  QzFolderOptionsFS o;
  o.bEncryptBodies = true;
  // The two bytes c3 a4 are one UTF-8 letter outside ASCII, so each form also has to carry such
  // bytes unchanged.
  o.SetPwd("p\xc3\xa4ss word");
  const struct {
    const char* pszLabel;
    // Each function takes the record as an argument, so one table entry can write from o and read
    // into a fresh record.
    std::function<bool(const QzFolderOptionsFS&, TavStream&, TavTermErr&, CStr&)> put;
    std::function<bool(QzFolderOptionsFS&, TavStream&, TavTermErr&, CStr&)> get;
  } cases[] = {
      {"tic",
       [](const QzFolderOptionsFS& x, TavStream& s, TavTermErr& e, CStr& m) {
         return x.PutTic(s, e, m);
       },
       [](QzFolderOptionsFS& x, TavStream& s, TavTermErr& e, CStr& m) {
         return x.GetTic(s, e, m);
       }},
      {"tix",
       [](const QzFolderOptionsFS& x, TavStream& s, TavTermErr& e, CStr& m) {
         return x.PutTix(s, false, 0, e, m);
       },
       [](QzFolderOptionsFS& x, TavStream& s, TavTermErr& e, CStr& m) {
         return x.GetTix(s, e, m);
       }},
      {"json",
       [](const QzFolderOptionsFS& x, TavStream& s, TavTermErr& e, CStr& m) {
         return x.PutJson(s, 0, false, enJsonPutPretty, e, m);
       },
       [](QzFolderOptionsFS& x, TavStream& s, TavTermErr& e, CStr& m) {
         return x.GetJson(s, 0, false, e, m);
       }},
  };
  for (const auto& c : cases) {
    const CStr sText =
        Written([&](TavStream& s, TavTermErr& e, CStr& m) { return c.put(o, s, e, m); });
    // Only the ASCII end of the password is searched for. A writer that escaped the letter before
    // it would hide the full text from the search, but not this part.
    EXPECT_EQ(sText.Find("ss word"), -1) << c.pszLabel << ": never in the clear";
    QzFolderOptionsFS back;
    EXPECT_TRUE(ReadFrom(sText, [&](TavStream& s, TavTermErr& e, CStr& m) {
      return c.get(back, s, e, m);
    })) << c.pszLabel;
    EXPECT_EQ(back.sEncryptionPasswd, o.sEncryptionPasswd) << c.pszLabel;
    EXPECT_EQ(back.GetPwd(), CStr("p\xc3\xa4ss word")) << c.pszLabel;
    CStr sDiff;
    EXPECT_TRUE(QzCompare_FolderOptsFs(o, back, sDiff)) << c.pszLabel;
  }
}

TEST_F(FolderOptionsPassword, LocalAndMasterFormsRoundTrip) {
  // The master form is encrypted under the account password, so the account needs one before
  // ConvGarbledToEncMaster can succeed.
  ASSERT_TRUE(g_QzAcct_conn.SetPwd("account-pw"));
  QzFolderOptionsFS o;
  o.SetPwd("folder-pw");
  const CStr sGarbled = o.sEncryptionPasswd;
  TavTermErr err;
  CStr sErr;
  // These two calls add their forms beside the garbled text and leave it in place. The way back,
  // below, removes the encrypted forms.
  ASSERT_TRUE(o.ConvGarbledToEncLocal(err, sErr)) << static_cast<const char*>(sErr);
  ASSERT_TRUE(o.ConvGarbledToEncMaster(err, sErr)) << static_cast<const char*>(sErr);
  EXPECT_EQ(o.sEncryptionPasswd, sGarbled) << "the garbled text stays";
  EXPECT_FALSE(o.sEncryptionPasswdEncLocA.IsEmpty());
  EXPECT_EQ(o.sEncryptionPasswdEncMasterA.Find("folder-pw"), -1);

  struct Case {
    const char* pszLabel;
    bool bKeepLocal;
    bool bKeepMaster;
  };
  const Case kCases[] = {{"from local", true, false}, {"from master", false, true}};
  for (const Case& c : kCases) {
    QzFolderOptionsFS stored;
    // Each case keeps just one of the two forms in an otherwise fresh record, which shows that
    // either one alone is enough to recover the password.
    if (c.bKeepLocal) stored.sEncryptionPasswdEncLocA = o.sEncryptionPasswdEncLocA;
    if (c.bKeepMaster) stored.sEncryptionPasswdEncMasterA = o.sEncryptionPasswdEncMasterA;
    EXPECT_TRUE(stored.ConvEncMasterOrLocalToGarbled(err, sErr)) << c.pszLabel;
    EXPECT_EQ(stored.GetPwd(), CStr("folder-pw")) << c.pszLabel;
    // After success both encrypted forms are gone and the garbled text is the one form left. A
    // caller that wants to store the encrypted forms again must convert again.
    EXPECT_TRUE(stored.sEncryptionPasswdEncLocA.IsEmpty()) << c.pszLabel;
    EXPECT_TRUE(stored.sEncryptionPasswdEncMasterA.IsEmpty()) << c.pszLabel;
  }
}

TEST_F(FolderOptionsPassword, FailuresKeepTheStoredForm) {
  ASSERT_TRUE(g_QzAcct_conn.SetPwd("account-pw"));
  QzFolderOptionsFS o;
  o.SetPwd("folder-pw");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(o.ConvGarbledToEncMaster(err, sErr));

  QzFolderOptionsFS stored;
  stored.sEncryptionPasswdEncMasterA = o.sEncryptionPasswdEncMasterA;
  // The form was made under the first account password, so it can't be opened under this one. The
  // record must keep it and get no garbled text: clearing it would lose the password, which can
  // still be recovered under the right account password.
  ASSERT_TRUE(g_QzAcct_conn.SetPwd("another-account-pw"));
  EXPECT_FALSE(stored.ConvEncMasterOrLocalToGarbled(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(stored.sEncryptionPasswdEncMasterA, o.sEncryptionPasswdEncMasterA);
  EXPECT_TRUE(stored.sEncryptionPasswd.IsEmpty());

  // Signed out: nothing is encrypted under an empty account password.
  g_QzAcct_conn = QzAccountInfo();
  QzFolderOptionsFS fresh;
  fresh.SetPwd("folder-pw");
  EXPECT_FALSE(fresh.ConvGarbledToEncMaster(err, sErr));
  EXPECT_TRUE(fresh.sEncryptionPasswdEncMasterA.IsEmpty());

  QzFolderOptionsFS damaged;
  // A local form whose body can't be decrypted is treated the same way: the conversion fails and
  // the text stays in the record.
  damaged.sEncryptionPasswdEncLocA = "encrypted_per_usr-AAAAAAAAAAAAAAAAAAAAAAAAgarbage";
  EXPECT_FALSE(damaged.ConvEncMasterOrLocalToGarbled(err, sErr));
  EXPECT_FALSE(damaged.sEncryptionPasswdEncLocA.IsEmpty());
}

TEST_F(FolderOptionsPassword, ExternalKeyForm) {
  TAV::CTavArray<unsigned char> arrKey;
  TAV::CTavArray<unsigned char> arrIV;
  arrKey.SetCount(32);
  arrIV.SetCount(16);
  // Fixed patterns keep the test repeatable. The largest key byte is 31 * 7 = 217, so none wraps.
  for (int i = 0; i < 32; ++i) arrKey[i] = static_cast<unsigned char>(i * 7);
  for (int i = 0; i < 16; ++i) arrIV[i] = static_cast<unsigned char>(i + 100);
  QzFolderOptionsFS o;
  o.SetPwd("folder-pw");
  TavTermErr err;
  CStr sErr;
  // The result goes into the field that also holds the master form, so one replaces the other, and
  // the caller must know which conversion made it. No account password is needed: the account is
  // still blank from SetUp.
  ASSERT_TRUE(o.ConvGarbledToEncExternal(arrKey, arrIV, err, sErr));
  QzFolderOptionsFS stored;
  stored.sEncryptionPasswdEncMasterA = o.sEncryptionPasswdEncMasterA;
  // One changed bit of the key must make the conversion fail and leave the form in place. The
  // second XOR with 1 restores the byte, and the same record then converts, so the failed attempt
  // did it no harm.
  arrKey[0] ^= 1;
  EXPECT_FALSE(stored.ConvEncExternalOrLocalToGarbled(arrKey, arrIV, err, sErr));
  EXPECT_FALSE(stored.sEncryptionPasswdEncMasterA.IsEmpty());
  arrKey[0] ^= 1;
  EXPECT_TRUE(stored.ConvEncExternalOrLocalToGarbled(arrKey, arrIV, err, sErr));
  EXPECT_EQ(stored.GetPwd(), CStr("folder-pw"));
  EXPECT_TRUE(stored.sEncryptionPasswdEncMasterA.IsEmpty());
}

// ---------------------------------------------------------------------------
// Coordinates

QzFolderCoords SampleCoords() {
  // Both parts are filled: the reference (account key, server folder, name and time) and the
  // resolved part (account name, connection and options). That way a form which wrongly carried
  // the resolved part would be noticed on reading back.
  QzFolderCoords fc;
  fc.sAcctKeyA = "acct-key";
  fc.sServerDirA = "comp/d/e";
  fc.sBmkNameA = "My \"docs\"";
  fc.tTimeStamp = 1700000000;
  fc.sAcctNameA = "Display";
  fc.conn.m_sUrlA = "qztps://comp.acct.zemo/d/e";
  fc.opts.bFatLike = true;
  return fc;
}

// The four reference fields equal; the resolved part of `fresh` at its
// initial values.
void ExpectReferenceOnly(const QzFolderCoords& fc, const QzFolderCoords& fresh, int64_t nTime,
                         const char* pszLabel) {
  EXPECT_EQ(fresh.sAcctKeyA, fc.sAcctKeyA) << pszLabel;
  EXPECT_EQ(fresh.sServerDirA, fc.sServerDirA) << pszLabel;
  EXPECT_EQ(fresh.sBmkNameA, fc.sBmkNameA) << pszLabel;
  // The expected time is a separate argument because the Tic and Tix forms don't always return the
  // time that was written; see the cases above 32 bits.
  EXPECT_EQ(fresh.tTimeStamp.GetTime(), nTime) << pszLabel;
  EXPECT_TRUE(fresh.conn.m_sUrlA.IsEmpty()) << pszLabel;
  EXPECT_FALSE(fresh.opts.bFatLike) << pszLabel;
  EXPECT_TRUE(fresh.sAcctNameA.IsEmpty()) << pszLabel;
}

TEST(FolderCoordsForms, TicAndTixCarryTheReferenceOnly) {
  QzFolderCoords fc = SampleCoords();
  // The name is 9 characters long and its quotes need no escape, since the reader goes by the
  // length. The Tix text below has to escape them.
  EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) { return fc.PutTic(s, e, m); }),
            CStr("[k:8:acct-key|U:8:comp/d/e|m:9:My \"docs\"|T=1700000000|]"));
  EXPECT_EQ(
      Written([&](TavStream& s, TavTermErr& e, CStr& m) { return fc.PutTix(s, false, 1, e, m); }),
      CStr("<SideOptions>\n  AcctKey = \"acct-key\"\n  ServerDir = \"comp/d/e\"\n"
           "  Name = \"My \\\"docs\\\"\"\n  TimeStamp = 1700000000\n</SideOptions>\n"));
  // Empty strings get no line, but the time is written even when it is 0 and the write-all flag is
  // off.
  EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) {
              return QzFolderCoords().PutTix(s, false, 0, e, m);
            }),
            CStr("<SideOptions>\nTimeStamp = 0\n</SideOptions>\n"));

  struct Case {
    const char* pszLabel;
    int64_t nTime;
    int64_t nBack;
  };
  // Only the low 32 bits of the time survive: 0x100000005 is 2^32 + 5 and comes back as 5. They
  // are read as unsigned, so 0xFFFFFFFF returns as 4294967295 and not as -1.
  const Case kTimes[] = {{"ordinary", 1700000000, 1700000000},
                         {"above 32 bits", 0x100000005LL, 5},
                         {"top value", 0xFFFFFFFFLL, 0xFFFFFFFFLL}};
  for (const Case& c : kTimes) {
    fc.tTimeStamp = c.nTime;
    const CStr sTic =
        Written([&](TavStream& s, TavTermErr& e, CStr& m) { return fc.PutTic(s, e, m); });
    QzFolderCoords fromTic;
    EXPECT_TRUE(ReadFrom(
        sTic, [&](TavStream& s, TavTermErr& e, CStr& m) { return fromTic.GetTic(s, e, m); }));
    ExpectReferenceOnly(fc, fromTic, c.nBack, c.pszLabel);
    const CStr sTix =
        Written([&](TavStream& s, TavTermErr& e, CStr& m) { return fc.PutTix(s, true, 0, e, m); });
    QzFolderCoords fromTix;
    EXPECT_TRUE(ReadFrom(
        sTix, [&](TavStream& s, TavTermErr& e, CStr& m) { return fromTix.GetTix(s, e, m); }));
    ExpectReferenceOnly(fc, fromTix, c.nBack, c.pszLabel);
  }
}

TEST(FolderCoordsForms, OlderTicLayout) {
  // Without an account key the URL becomes the connection's and the
  // older options record (or the defaults) the options.
  QzFolderCoords noKey;
  // "e=1" comes first, then the "O" record with its own "c=4" takes the place of all options, so
  // the body encryption is off again at the end. A nested record ends with its bracket, and the
  // next tag follows without a "|".
  EXPECT_TRUE(
      ReadFrom("[e=1|u:24:qztps://comp.acct.zemo/d|O[c=4|]m:1:b|]",
               [&](TavStream& s, TavTermErr& e, CStr& m) { return noKey.GetTic(s, e, m); }));
  EXPECT_EQ(noKey.conn.m_sUrlA, CStr("qztps://comp.acct.zemo/d"));
  EXPECT_EQ(noKey.opts.nCompressType, 4);
  EXPECT_FALSE(noKey.opts.bEncryptBodies) << "the older options record replaces every field";
  EXPECT_EQ(noKey.sBmkNameA, CStr("b"));

  QzFolderCoords noKeyNoOpts;
  // With neither an account key nor an "O" record, the single "n=1" has no effect on the result:
  // the options end up at their defaults.
  EXPECT_TRUE(ReadFrom("[n=1|u:8:sftp://h|]", [&](TavStream& s, TavTermErr& e, CStr& m) {
    return noKeyNoOpts.GetTic(s, e, m);
  }));
  EXPECT_FALSE(noKeyNoOpts.opts.bNoQzData) << "defaults when no options record was read";

  // With an account key the URL's bookmark key becomes the server folder.
  QzFolderCoords withKey;
  EXPECT_TRUE(
      ReadFrom("[k:1:K|u:24:qztps://comp.acct.zemo/d|t=0|]",
               [&](TavStream& s, TavTermErr& e, CStr& m) { return withKey.GetTic(s, e, m); }));
  // The server folder is built from the first part of the host name and the path:
  // "comp.acct.zemo/d" gives "comp/d". The URL isn't kept in the connection.
  EXPECT_EQ(withKey.sServerDirA, CStr("comp/d"));
  EXPECT_TRUE(withKey.conn.m_sUrlA.IsEmpty());
  // With an account key the single option tags do count: "t=0" turned off a switch that is on by
  // default.
  EXPECT_FALSE(withKey.opts.bUseTmpDestFile);

  QzFolderCoords fromTix;
  // AcctUrl stands before AcctKey here, so the reader can't settle what the URL means when it
  // meets that line; the key may still follow. EncryptFiles is the older name that sets
  // bEncryptBodies.
  EXPECT_TRUE(
      ReadFrom("<SideOptions>\nAcctUrl = \"qztps://comp.acct.zemo/d\"\nAcctKey = \"K\"\n"
               "EncryptFiles = Yes\nConn = <Connect>\nUrl = \"x\"\n</Connect>\n"
               "</SideOptions>\n",
               [&](TavStream& s, TavTermErr& e, CStr& m) { return fromTix.GetTix(s, e, m); }));
  EXPECT_EQ(fromTix.sServerDirA, CStr("comp/d"));
  EXPECT_TRUE(fromTix.opts.bEncryptBodies);
  EXPECT_EQ(fromTix.conn.m_sUrlA, CStr("x")) << "the connection of the older layout";

  // The older Tic layout's "d" and the Tix "Dir" carry a connection too.
  QzFolderCoords withConn;
  // The connection record has its own tags, and it is kept although the account key follows it.
  EXPECT_TRUE(ReadFrom("[d[R:6:sftp:/|1:3:bob|]k:1:K|]", [&](TavStream& s, TavTermErr& e, CStr& m) {
    return withConn.GetTic(s, e, m);
  }));
  EXPECT_EQ(withConn.conn.m_sUrlA, CStr("sftp:/"));
  EXPECT_EQ(withConn.conn.m_sUserIdA, CStr("bob"));
  QzFolderCoords withDir;
  EXPECT_TRUE(
      ReadFrom("<SideOptions>\nDir = <Connect>\n  UserId = \"eve\"\n</Connect>\n"
               "</SideOptions>\n",
               [&](TavStream& s, TavTermErr& e, CStr& m) { return withDir.GetTix(s, e, m); }));
  EXPECT_EQ(withDir.conn.m_sUserIdA, CStr("eve"));

  QzFolderCoords bad;
  CStr sErr;
  EXPECT_FALSE(ReadFrom(
      "<SideOptions>\n\"AcctKey\" = \"K\"\n</SideOptions>\n",
      [&](TavStream& s, TavTermErr& e, CStr& m) { return bad.GetTix(s, e, m); }, &sErr));
  EXPECT_EQ(sErr, CStr("string where token expected: AcctKey"));
}

TEST(FolderCoordsForms, JsonRoundTripAndSkipOnly) {
  const QzFolderCoords fc = SampleCoords();
  // The connection's object always has every key; the options' object
  // only what differs from the defaults.
  const CStr sEmpty = Written([&](TavStream& s, TavTermErr& e, CStr& m) {
    return QzFolderCoords().PutJson(s, 0, false, 0, e, m);
  });
  // Only the beginning and the end are compared, so new connection fields in between don't break
  // the test. The options follow the connection directly, which shows that empty reference fields
  // and a zero time are left out.
  EXPECT_EQ(sEmpty.Left(17), CStr("{\"conn\":{\"sUrlA\":"));
  // The same cut is applied to the expected text, which is longer than 24 characters, so both
  // sides have equal lengths.
  EXPECT_EQ(sEmpty.Right(24), CStr("\"bDisableConveyor\":false},\"opts\":{}}").Right(24));
  const CStr sJson = Written([&](TavStream& s, TavTermErr& e, CStr& m) {
    return fc.PutJson(s, 0, false, enJsonPutPretty, e, m);
  });
  QzFolderCoords back;
  EXPECT_TRUE(ReadFrom(sJson, [&](TavStream& s, TavTermErr& e, CStr& m) {
    return back.GetJson(s, 0, false, e, m);
  })) << static_cast<const char*>(sJson);
  EXPECT_EQ(back.sAcctKeyA, fc.sAcctKeyA);
  EXPECT_EQ(back.sServerDirA, fc.sServerDirA);
  EXPECT_EQ(back.sBmkNameA, fc.sBmkNameA);
  EXPECT_EQ(back.tTimeStamp.GetTime(), fc.tTimeStamp.GetTime());
  EXPECT_TRUE(back.opts.bFatLike);
  EXPECT_EQ(back.conn.m_sUrlA, fc.conn.m_sUrlA) << "the JSON form carries the connection";

  QzFolderCoords skip;
  EXPECT_TRUE(ReadFrom(
      sJson, [&](TavStream& s, TavTermErr& e, CStr& m) { return skip.GetJson(s, 0, true, e, m); }));
  EXPECT_TRUE(skip.sAcctKeyA.IsEmpty());
  EXPECT_FALSE(skip.opts.bFatLike);

  QzFolderCoords mixed;
  // Here "m_sUrlA" isn't the key that the writer uses, which is "sUrlA". The time given as a
  // string, the number for the account key and the number for the options are skipped without
  // failing the read, and the name between them is still stored.
  EXPECT_TRUE(ReadFrom(
      "{\"conn\": {\"m_sUrlA\": \"x\"}, \"tTimeStamp\": \"12\", \"sAcctKeyA\": 5,"
      " \"sBmkNameA\": \"n\", \"opts\": 3,}",
      [&](TavStream& s, TavTermErr& e, CStr& m) { return mixed.GetJson(s, 0, false, e, m); }));
  EXPECT_TRUE(mixed.tTimeStamp.IsNull());
  EXPECT_TRUE(mixed.sAcctKeyA.IsEmpty());
  EXPECT_EQ(mixed.sBmkNameA, CStr("n"));
}

TEST(FolderCoordsCompare, ByReferenceOrByResolvedPart) {
  struct Case {
    const char* pszLabel;
    const char* pszKeyA;
    const char* pszKeyB;
    const char* pszDirB;
    const char* pszNameB;
    const char* pszUrlB;
    bool bFatLikeB;
    bool bEqual;
    const char* pszDiff;
  };
  // An account key in either record is enough to compare by reference: key, folder and name,
  // stopping at the first difference. Without any key, only connection and options count. So "u"
  // against "U" is a difference in the second case but is ignored in the seventh, where both keys
  // are "k".
  const Case kCases[] = {
      {"no keys, names differ", "", "", "other", "other", "u", false, true, ""},
      {"no keys, URLs differ", "", "", "d", "n", "U", false, false, "m_conn;"},
      {"no keys, options differ", "", "", "d", "n", "u", true, false, "m_opts;"},
      {"keys, names differ", "k", "k", "d", "other", "u", false, false, "m_sBmkName;"},
      {"keys, first difference only", "k", "K", "x", "other", "u", false, false, "m_sAcctKeyA;"},
      {"keys, folders differ", "k", "k", "x", "n", "u", false, false, "m_sServerDir;"},
      {"keys, resolved part ignored", "k", "k", "d", "n", "U", true, true, ""},
      {"one key only", "k", "", "d", "n", "u", false, false, "m_sAcctKeyA;"},
  };
  for (const Case& c : kCases) {
    QzFolderCoords a;
    a.sAcctKeyA = c.pszKeyA;
    a.sServerDirA = "d";
    a.sBmkNameA = "n";
    a.conn.m_sUrlA = "u";
    QzFolderCoords b;
    b.sAcctKeyA = c.pszKeyB;
    b.sServerDirA = c.pszDirB;
    b.sBmkNameA = c.pszNameB;
    b.conn.m_sUrlA = c.pszUrlB;
    b.opts.bFatLike = c.bFatLikeB;
    // The times differ in every case, also in those expected to be equal, so the time must not
    // take part in the comparison.
    b.tTimeStamp = 99;
    CStr sDiff;
    EXPECT_EQ(FolderCoordsCompare(a, b, sDiff), c.bEqual) << c.pszLabel;
    EXPECT_EQ(sDiff, CStr(c.pszDiff)) << c.pszLabel;
  }
}

TEST(FolderCoordsText, LogLine) {
  QzFolderCoords fc;
  fc.bDeleted = true;
  fc.sBmkNameA = "x";
  // A deleted record is logged by this one word, and its name is left out.
  EXPECT_EQ(fc.StrA(), CStr("(Deleted)"));
  fc.bDeleted = false;
  fc.opts.SetPwd("hidden-pw");
  const CStr sLine = fc.StrA();
  // Find giving 0 means that the line starts with this text. What follows for the connection is
  // left open, so its log format can change without breaking this test.
  EXPECT_EQ(sLine.Find("BmkName=x AcctKey_in= t=(null-time) ServerDir_in=: m_conn_out="), 0)
      << static_cast<const char*>(sLine);
  EXPECT_NE(sLine.Find("m_opts_fs_out=EncPwd; "), -1);
  EXPECT_EQ(sLine.Find("hidden-pw"), -1);

  QzFolderCoords copy;
  // The object is created first and then assigned, so this runs the assignment operator and not
  // the copy constructor.
  copy = fc;
  EXPECT_EQ(copy.sBmkNameA, fc.sBmkNameA);
  EXPECT_EQ(copy.opts.sEncryptionPasswd, fc.opts.sEncryptionPasswd);
}

// ---------------------------------------------------------------------------
// File list

TEST(FolderFileList, Base64TextRoundTrip) {
  QzFolderConnOptsFileList list;
  list.m_fc = SampleCoords();
  list.items.AddTail(CStr("a.txt"));
  // A "|" inside a name is harmless because the items are stored with their lengths. The empty
  // item after it must come back as an item of its own and not vanish.
  list.items.AddTail(CStr("sub folder|x"));
  list.items.AddTail(CStr());
  const CStr sText = list.ToStr();
  // The text must stay on one line without breaks, as it is passed in the "/conn=" argument.
  EXPECT_EQ(sText.FindOneOf("\r\n"), -1);
  EXPECT_EQ(sText.GetLength() % 4, 0) << "standard Base64 with fill";

  QzFolderConnOptsFileList back;
  // Reading must replace the list and not add to it: with the old item left in, the count below
  // would be 4.
  back.items.AddTail(CStr("stale"));
  ASSERT_TRUE(back.FromStr(sText));
  ExpectReferenceOnly(list.m_fc, back.m_fc, 1700000000, "file list");
  ASSERT_EQ(back.items.GetCount(), 3u);
  // GetNext returns the item at pos and moves pos on, so the three calls check the order too. The
  // count is asserted first because a shorter list would run out of positions.
  __POSITION* pos = back.items.GetHeadPosition();
  EXPECT_EQ(back.items.GetNext(pos), CStr("a.txt"));
  EXPECT_EQ(back.items.GetNext(pos), CStr("sub folder|x"));
  EXPECT_EQ(back.items.GetNext(pos), CStr());

  QzFolderConnOptsFileList empty;
  empty.m_fc = SampleCoords();
  QzFolderConnOptsFileList emptyBack;
  ASSERT_TRUE(emptyBack.FromStr(empty.ToStr()));
  EXPECT_EQ(emptyBack.items.GetCount(), 0u);
  EXPECT_EQ(emptyBack.m_fc.sServerDirA, CStr("comp/d/e"));

  QzFolderConnOptsFileList none;
  EXPECT_FALSE(none.FromStr(CStr()));
  // The Base64 itself is valid, but the key claims 99 characters and the text ends long before
  // that, so the failure of the inner reader must reach the caller of FromStr.
  EXPECT_FALSE(none.FromStr(TavBase64Encode(CStr("[f[k:99:short|]]"), false)));
}

TEST(FolderFileList, TicTextCopyAndLogLine) {
  QzFolderConnOptsFileList list;
  list.items.AddTail(CStr("x"));
  list.items.AddTail(CStr("yz"));
  // The coordinates are nested under "f" and the items stand between "l<" and ">", each with a
  // length but no tag of its own. Blank coordinates still write all four of their fields, unlike
  // in the Tix form.
  EXPECT_EQ(Written([&](TavStream& s, TavTermErr& e, CStr& m) { return list.PutTic(s, e, m); }),
            CStr("[f[k:0:|U:0:|m:0:|T=0|]l<:1:x|:2:yz|>]"));
  // The copy must own its items: emptying the source afterwards has to leave both of them in it.
  QzFolderConnOptsFileList copy(list);
  list.items.RemoveAll();
  EXPECT_EQ(copy.items.GetCount(), 2u);
  const CStr sLine = copy.StrA();
  EXPECT_EQ(sLine.Find("m_fc=BmkName="), 0);
  EXPECT_NE(sLine.Find(" items-2=['x' 'yz' ]"), -1) << static_cast<const char*>(sLine);
}

}  // namespace
