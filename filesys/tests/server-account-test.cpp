// server-account-test.cpp: the server account record with its bookmarks
// and tombstones in its Tic, Tix and JSON forms: round trips, the layout
// of the Tix form, keys taken from URLs, duplicate keys, 32-bit times and
// malformed input (filesys/qz-server-account.h).
#include "filesys/qz-server-account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "portable/formats/tav-json-write.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Copies by explicit length instead of stopping at the first zero byte, so a comparison or failure
// message covers the whole string.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

using FWrite = std::function<bool(const QzServerAccount&, TavStream&, TavTermErr&, CStr&)>;
using FRead = std::function<bool(QzServerAccount&, TavStream&, TavTermErr&, CStr&)>;

// One text form of the account, with writer and reader wrapped to a common signature so that a
// test can loop over the forms. The extra arguments that Tix and JSON need are fixed inside the
// lambdas.
struct Form {
  const char* pszLabel;
  FWrite write;
  FRead read;
};

// The order is part of the contract: tests pick a form by index (0 Tic, 1 Tix, 2 JSON), and
// kExpect in EdgeCasesOfEveryForm runs parallel to it. Moving an entry means changing those
// indexes too.
const Form kForms[] = {
    {"Tic", [](const QzServerAccount& a, TavStream& s, TavTermErr& e,
               CStr& m) { return a.PutTic(s, e, m); },
     [](QzServerAccount& a, TavStream& s, TavTermErr& e, CStr& m) { return a.GetTic(s, e, m); }},
    {"Tix", [](const QzServerAccount& a, TavStream& s, TavTermErr& e,
               CStr& m) { return a.PutTix(s, false, 1, e, m); },
     [](QzServerAccount& a, TavStream& s, TavTermErr& e, CStr& m) { return a.GetTix(s, e, m); }},
    {"JSON", [](const QzServerAccount& a, TavStream& s, TavTermErr& e,
                CStr& m) { return a.PutJson(s, 0, false, enJsonPutPretty, e, m); },
     [](QzServerAccount& a, TavStream& s, TavTermErr& e,
        CStr& m) { return a.GetJson(s, 0, false, e, m); }},
};

// Uses EXPECT because gtest's fatal ASSERT macros work only in functions returning void. After a
// failure the caller therefore still gets whatever text was produced, possibly none.
std::string Write(const Form& f, const QzServerAccount& a) {
  CStr sOut, sErr;
  TavTermErr err;
  TavStrStream out(sOut);
  EXPECT_TRUE(out.Open(false, err, sErr) && f.write(a, out, err, sErr)) << f.pszLabel << S(sErr);
  return S(sOut);
}

// False means that either opening the stream or parsing failed. The message stays in sErr for the
// caller, while the error code is dropped. Nothing is asserted here, so malformed input can use
// the same path.
bool Read(const Form& f, const std::string& sText, QzServerAccount& a, CStr& sErr) {
  CStr sIn(sText.c_str(), static_cast<int>(sText.size()));
  TavStrStream in(sIn);
  TavTermErr err;
  return in.Open(true, err, sErr) && f.read(a, in, err, sErr);
}

QzFolderOptionsSynced Bookmark(const char* pszKey, uint64_t t) {
  QzFolderOptionsSynced b;
  b.m_sKey = pszKey;
  b.m_tTimeStamp = t;
  b.m_Opts.bEncryptBodies = true;
  return b;
}

// The four times are consecutive, 1700000000 to 1700000003, so a time that lands on the wrong
// record shows up in ExpectSame. Each map key repeats the key or name held in its value; keep the
// two in step when adding entries.
QzServerAccount Sample() {
  QzServerAccount a;
  a.m_sKey = "office";
  a.m_sName = "Office server";
  a.m_sAccountType = "sftp";
  a.m_sHomePath = "/srv/data";
  a.m_tTimeStamp = CTime(int64_t{1700000000});
  a.m_Conn.m_sUrlA = "sftp://files.example";
  a.m_Conn.m_sUserIdA = "bob";
  a.m_mapBookmarks.SetAt("docs", Bookmark("docs", 1700000001));
  a.m_mapBookmarks.SetAt("comp/pics", Bookmark("comp/pics", 1700000002));
  CDeletedNamedThing d;
  d.m_sName = "old";
  d.m_tTime = 1700000003;
  a.m_mapDeletedBookmarks.SetAt("old", d);
  return a;
}

// Compares the record read back (b) with the expected one (a). A failing ASSERT leaves only this
// function, so the calling test carries on with its next statement.
void ExpectSame(const QzServerAccount& a, const QzServerAccount& b, const char* pszLabel) {
  EXPECT_EQ(S(b.m_sKey), S(a.m_sKey)) << pszLabel;
  EXPECT_EQ(S(b.m_sName), S(a.m_sName)) << pszLabel;
  EXPECT_EQ(S(b.m_sAccountType), S(a.m_sAccountType)) << pszLabel;
  EXPECT_EQ(S(b.m_sHomePath), S(a.m_sHomePath)) << pszLabel;
  EXPECT_EQ(b.m_tTimeStamp.GetTime(), a.m_tTimeStamp.GetTime()) << pszLabel;
  EXPECT_EQ(S(b.m_Conn.m_sUrlA), S(a.m_Conn.m_sUrlA)) << pszLabel;
  EXPECT_EQ(S(b.m_Conn.m_sUserIdA), S(a.m_Conn.m_sUserIdA)) << pszLabel;
  // Equal counts, together with finding each key of a in b below, show that b has no extra
  // bookmarks. The lookup goes by key, so the iteration order of the two maps does not matter
  // here.
  ASSERT_EQ(b.m_mapBookmarks.GetCount(), a.m_mapBookmarks.GetCount()) << pszLabel;
  for (__POSITION* pos = a.m_mapBookmarks.GetStartPosition(); pos != nullptr;) {
    const auto* p = a.m_mapBookmarks.GetNext(pos);
    const auto* q = b.m_mapBookmarks.Lookup(p->m_key);
    ASSERT_NE(q, nullptr) << pszLabel << ": " << S(p->m_key);
    EXPECT_EQ(S(q->m_value.m_sKey), S(p->m_value.m_sKey)) << pszLabel;
    EXPECT_EQ(q->m_value.m_tTimeStamp, p->m_value.m_tTimeStamp) << pszLabel;
    EXPECT_EQ(q->m_value.m_Opts.bEncryptBodies, p->m_value.m_Opts.bEncryptBodies) << pszLabel;
  }
  ASSERT_EQ(b.m_mapDeletedBookmarks.GetCount(), a.m_mapDeletedBookmarks.GetCount()) << pszLabel;
  // The tombstone's name and time are fixed to those set in Sample(), so this helper suits only
  // records built from it.
  const auto* d = b.m_mapDeletedBookmarks.Lookup("old");
  ASSERT_NE(d, nullptr) << pszLabel;
  EXPECT_EQ(d->m_value.m_tTime, 1700000003u) << pszLabel;
}

TEST(ServerAccount, RoundTripsInEveryForm) {
  const QzServerAccount a = Sample();
  for (const Form& f : kForms) {
    const std::string sText = Write(f, a);
    QzServerAccount b;
    CStr sErr;
    ASSERT_TRUE(Read(f, sText, b, sErr)) << f.pszLabel << ": " << S(sErr) << "\n" << sText;
    ExpectSame(a, b, f.pszLabel);
    // Writing the copy again must give identical text. This also catches written fields that
    // ExpectSame does not compare, and a change in the order in which the bookmarks are written.
    EXPECT_EQ(Write(f, b), sText) << f.pszLabel;
  }
}

// Covers a name equal to the key, a time beyond 32 bits and an empty bookmark list. Tic and Tix
// read the name back as empty, while JSON keeps it.
TEST(ServerAccount, EdgeCasesOfEveryForm) {
  QzServerAccount a;
  a.m_sKey = "same";
  a.m_sName = "same";
  // 0x100000005 is 2^32 + 5. Tic and Tix keep the low 32 bits and read back 5; JSON returns the
  // full value.
  a.m_tTimeStamp = CTime(int64_t{0x100000005});
  const struct {
    const char* pszName;       // the name read back
    int64_t nTime;             // the time read back
    const char* pszEmptyList;  // how the empty bookmark list is written
  } kExpect[] = {{"", 5, "b()"}, {"", 5, "ServerBmks = { } "}, {"same", 0x100000005, "[]"}};
  for (size_t i = 0; i < 3; ++i) {
    const Form& f = kForms[i];
    const std::string sText = Write(f, a);
    EXPECT_NE(sText.find(kExpect[i].pszEmptyList), std::string::npos) << f.pszLabel << sText;
    QzServerAccount b;
    CStr sErr;
    ASSERT_TRUE(Read(f, sText, b, sErr)) << f.pszLabel << ": " << S(sErr);
    EXPECT_EQ(S(b.m_sName), kExpect[i].pszName) << f.pszLabel;
    EXPECT_EQ(b.m_tTimeStamp.GetTime(), kExpect[i].nTime) << f.pszLabel;
  }
}

// Pins the text around the nested records without fixing the fields inside Connect and
// FolderOptions, which fall in the gaps between the pieces. The account's time is expected twice:
// as TimeStamp after the key and as time before the closing tag.
TEST(ServerAccount, TixLayout) {
  QzServerAccount a;
  a.m_sKey = "office";
  a.m_tTimeStamp = CTime(int64_t{1700000000});
  a.m_mapBookmarks.SetAt("docs", Bookmark("docs", 1700000000));
  CDeletedNamedThing d;
  d.m_sName = "old";
  d.m_tTime = 1700000000;
  a.m_mapDeletedBookmarks.SetAt("old", d);
  const std::string s = Write(kForms[1], a);
  const char* const kPieces[] = {
      "<ServerAcct>\n  Key = \"office\"\n  TimeStamp = 1700000000\nConn = <Connect>\n",
      "</Connect>\nServerBmks = { | <AcctBmk>\n  Key = \"docs\"\nOpts = <FolderOptions>\n",
      "</FolderOptions>\n  time = 1700000000\n</AcctBmk>\n } DelServerBmks = { | <DelThing>\n"
      "  name = \"old\"\n  time = 1700000000\n</DelThing>\n }   time = 1700000000\n"
      "</ServerAcct>\n",
  };
  size_t nAt = 0;
  for (const char* psz : kPieces) {
    // Searching from the previous match makes the order of the pieces count, not just their
    // presence.
    const size_t n = s.find(psz, nAt);
    ASSERT_NE(n, std::string::npos) << psz << "\n--- in ---\n" << s;
    nAt = n;
  }
  // The closing tag and its line feed are 14 characters (2 + 10 + 1 + 1), so this proves that
  // nothing is written after them.
  EXPECT_EQ(s.rfind("</ServerAcct>\n"), s.size() - 14);
}

// Every case here must be read successfully, even where a duplicate leaves a message behind.
// Duplicates are matched without regard to case, and in Tic also to surrounding blanks, so two
// such entries give one bookmark.
TEST(ServerAccount, BookmarkKeysFromUrlsAndDuplicates) {
  const struct {
    const char* pszLabel;
    int nForm;
    // In the Tic texts the number before a value is its length, blanks included: " docs " has 6
    // and the long URL 26. Adjust it when editing a value.
    std::string sText;
    std::vector<std::string> keys;  // bookmark keys read, in upper case
    const char* pszMessage;         // the message text afterwards
  } kCases[] = {
      {"Tic URL wins over the key", 0,
       "[k:1:a|b(\n[U:1:x|u:26:qztps://comp.acct.zemo/d/e|])]", {"COMP/D/E"}, ""},
      {"Tic URL without a scheme", 0, "[b(\n[u:4:docs|])]", {"DOCS"}, ""},
      {"Tic keys differing in case and blanks", 0, "[b(\n[U:4:Docs|]\n[U:6: docs |])]", {"DOCS"},
       "TIC_GET_OBJ_KEY_MAP: key already in map: QzFolderOptionsSynced: docs"},
      {"Tix URL only", 1,
       "<ServerAcct>\nServerBmks = { | <AcctBmk>\nUrl = \"qztps://comp.acct.zemo/d\"\n"
       "</AcctBmk>\n } </ServerAcct>\n",
       {"COMP/D"}, ""},
      {"Tix key wins over URL", 1,
       "<ServerAcct>\nServerBmks = { | <AcctBmk>\nUrl = \"qztps://comp.acct.zemo/d\"\n"
       "Key = \"k\"\n</AcctBmk>\n } </ServerAcct>\n",
       {"K"}, ""},
      {"Tix duplicate in case is silent", 1,
       "<ServerAcct>\nServerBmks = { | <AcctBmk>\nKey = \"A\"\n</AcctBmk>\n | <AcctBmk>\n"
       "Key = \"a\"\nUnknown = ( x y )\n</AcctBmk>\n } Other = \"z\"\n</ServerAcct>\n",
       {"A"}, ""},
      {"JSON adds to the bookmarks there", 2,
       "{\"UnnamedBookmarks\":[{\"BmkKey\":\"new\"},7,{\"BmkKey\":\"NEW\"},],\"X\":[1,{}]}",
       {"KEPT", "NEW"}, ""},
  };
  for (const auto& c : kCases) {
    QzServerAccount a;
    // Put in before reading to show what happens to existing bookmarks: the Tic and Tix lists
    // replace it, whereas JSON adds to it, so KEPT is expected only there.
    a.m_mapBookmarks.SetAt("kept", Bookmark("kept", 1));
    CStr sErr;
    ASSERT_TRUE(Read(kForms[c.nForm], c.sText, a, sErr)) << c.pszLabel << ": " << S(sErr);
    std::vector<std::string> keys;
    for (__POSITION* pos = a.m_mapBookmarks.GetStartPosition(); pos != nullptr;) {
      CStr sKey = a.m_mapBookmarks.GetNext(pos)->m_value.m_sKey;
      // Folding the case leaves open which spelling of a duplicate survives.
      sKey.MakeUpper();
      keys.push_back(S(sKey));
    }
    // Map order is not part of the test, so the keys are sorted; expected lists in kCases must be
    // sorted as well.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys) << c.pszLabel;
    EXPECT_EQ(S(sErr), c.pszMessage) << c.pszLabel;
  }
}

// Each text must make the read fail. Only the return value and the message are checked, not what
// the account holds after a failed read.
TEST(ServerAccount, MalformedInput) {
  const struct {
    const char* pszLabel;
    int nForm;
    const char* pszText;
    const char* pszErr;  // start of the message; null: any
  } kCases[] = {
      {"Tix string for a name", 1, "<ServerAcct>\n\"Key\" = \"x\"\n</ServerAcct>\n",
       "string where token expected: Key"},
      {"Tix list without =", 1, "<ServerAcct>\nServerBmks { } </ServerAcct>\n",
       "TIX_GET_OBJ_KEY_MAP expecting = getting {"},
      {"Tix list without {", 1, "<ServerAcct>\nServerBmks = ( ) </ServerAcct>\n",
       "TIX_GET_OBJ_KEY_MAP expecting { getting ("},
      {"Tix list without |", 1, "<ServerAcct>\nServerBmks = { x } </ServerAcct>\n",
       "TIX_GET_OBJ_KEY_MAP expecting | getting x"},
      {"Tix cut short", 1, "<ServerAcct>\nKey = \"x\"\n", nullptr},
      {"Tic cut inside the list", 0, "[b(\n[U:1:a|]", nullptr},
      {"Tic list without (", 0, "[b[U:1:a|]]", nullptr},
      {"JSON cut short", 2, "{\"Key\":\"x\",", nullptr},
  };
  for (const auto& c : kCases) {
    QzServerAccount a;
    CStr sErr;
    EXPECT_FALSE(Read(kForms[c.nForm], c.pszText, a, sErr)) << c.pszLabel;
    if (c.pszErr != nullptr) {
      // The whole message is compared, so an expected text has to be complete.
      EXPECT_EQ(S(sErr), c.pszErr) << c.pszLabel;
    }
  }
}

// The flag passed to StrA decides whether the key appears in the text.
TEST(ServerAccount, TextForm) {
  QzServerAccount a = Sample();
  const std::string s = S(a.StrA(true));
  EXPECT_NE(s.find(" {sftp} Home=/srv/data [Office server] Key=office"), std::string::npos) << s;
  EXPECT_EQ(S(a.StrA(false)).find("Key="), std::string::npos);
  a.m_bDeleted = true;
  a.m_tTimeStamp = CTime();
  // A deleted record is reduced to its mark and time: the type, home path, name and key from
  // Sample() are still set but no longer shown, even with the flag on. A default CTime prints as
  // (null-time).
  EXPECT_EQ(S(a.StrA(true)), "(Deleted) t=(null-time)");
}

// The label is the name, else the key, followed by user@host in parentheses with the URL's scheme
// removed. The connection stands alone when there is no label or when the label already says the
// same, and an entirely empty record gets a fixed text.
TEST(ServerAccount, SummaryNamesTheAccountOnOneLine) {
  struct Case {
    const char* pszLabel;
    const char* pszKey;
    const char* pszName;
    const char* pszUrl;
    const char* pszUser;
    // Control characters become one blank each and are not merged or trimmed: "\r\n" leaves two
    // blanks, and the trailing tab leaves one before the blank that precedes the parenthesis.
    const char* pszSummary;
  };
  const Case kCases[] = {
      {"name and connection", "office", "Office server", "sftp://files.example", "bob",
       "Office server (bob@files.example)"},
      {"no name: the key", "office", "", "sftp://files.example", "bob",
       "office (bob@files.example)"},
      {"neither: the connection alone", "", "", "sftp://files.example", "bob",
       "bob@files.example"},
      {"empty record", "", "", "", "", "Main Account"},
      {"the connection says the same", "bob@files.example", "", "sftp://files.example", "bob",
       "bob@files.example"},
      {"line breaks in the name", "k", "Two\r\nlines\t", "sftp://h", "u", "Two  lines  (u@h)"},
  };
  for (const auto& c : kCases) {
    QzServerAccount a;
    a.m_sKey = c.pszKey;
    a.m_sName = c.pszName;
    a.m_Conn.m_sUrlA = c.pszUrl;
    a.m_Conn.m_sUserIdA = c.pszUser;
    EXPECT_EQ(S(a.GetSummary()), c.pszSummary) << c.pszLabel;
  }
  // The whole record's other parts leave it alone.
  EXPECT_EQ(S(Sample().GetSummary()), "Office server (bob@files.example)");
}

}  // namespace
}  // namespace zemo::test
