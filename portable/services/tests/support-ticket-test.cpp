// Covers the support-ticket sender against the support server stand-in:
// what the diagnostic file holds and never holds, the upload's blocks and
// ranges, the sign-in and ticket forms, and the failure text of each step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "portable/services/qz-support-ticket.h"
#include "testsupport/assert-capture.h"
#include "testsupport/support-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Collects the progress lines of level 0.
class CLines : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    if (nLevel <= 0) m_lines.emplace_back(sText.GetRawString());
  }
  std::vector<std::string> m_lines;
  bool Has(const std::string& s) const {
    for (const std::string& l : m_lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
};

std::string g_sOpened;
bool RememberUrl(const CStr& sUrl, const CStr& sVerb, CStr&) {
  g_sOpened = std::string(sUrl.GetRawString()) + " " + sVerb.GetRawString();
  return true;
}

void TheAccount(QzSupportAccount& acct) {
  acct.sUserId = "alice";
  acct.sPassword = "p&ss w0rd";
  acct.sCompId = "box1";
}

// The entry name of a path in the archive.
std::string Entry(const std::string& sPath) {
  std::string s;
  for (char c : sPath) s += c == '/' ? '-' : c;
  return s;
}

class SupportTicket : public ::testing::Test {
 protected:
  void SetUp() override {
    m_support.m_sUserId = "alice";
    m_support.m_sPassword = "p&ss w0rd";
    ASSERT_TRUE(m_support.Start());
    m_sUrl = "http://127.0.0.1:" + std::to_string(m_support.Port());
    QzSupportTicketSettings s;
    s.sProductServerUrl = m_sUrl.c_str();
    s.sProductVersion = "2.6.4.4";
    s.pAccount = TheAccount;
    QzSetSupportTicketSettings(s);
    g_sOpened.clear();
  }
  void TearDown() override { m_support.Stop(); }
  bool Send(CLines& lines, TavTermErr& err, CStr& sErr) {
    TavHttpFileOp op;
    op.m_pCallbacks = &lines;
    return QzSendTicket(m_dir.File("t.zip").c_str(), m_sUrl.c_str(), "", "", "", op, RememberUrl,
                        err, sErr);
  }

  CTempDir m_dir;
  CSupportStandin m_support;
  std::string m_sUrl;
};

TEST_F(SupportTicket, TheArchiveHoldsTheLogsAndNeverAccountsOrKeys) {
  const std::string sLogs = m_dir.File("logs");
  mkdir(sLogs.c_str(), 0700);
  mkdir((sLogs + "/old").c_str(), 0700);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"server-261228.log", "a log line\n"},
      {"settings.tix", "<ServerSettings>\n</ServerSettings>\n"},
      {"users.tix", "secret users\n"},
      {"USERS.TIX", "secret users\n"},
      {"LocalAcct.tic", "account\n"},
      {"qztp-connect-cache.tic", "cache\n"},
      {"zemo-server.key", "key\n"},
      {"server.pem", "-----BEGIN PRIVATE KEY-----\nMII\n"},
      {"notes.txt", "x\n-----BEGIN RSA PRIVATE KEY-----\nMII\n"},
      {"tool.exe", "MZ"},
      {"old/older.log", "old\n"}};
  for (const auto& f : files) m_dir.Write("logs/" + f.first, f.second);
  m_dir.Write("outside.log", "not to be sent\n");
  ASSERT_EQ(symlink(m_dir.File("outside.log").c_str(), (sLogs + "/link.log").c_str()), 0);
  ASSERT_EQ(symlink(m_dir.File("outside.log").c_str(), m_dir.File("single-link.log").c_str()), 0);
  QzTicket_AddFile(sLogs.c_str());
  QzTicket_AddFile(m_dir.File("logs/users.tix").c_str());  // listed by name: still left out
  QzTicket_AddFile(m_dir.File("single-link.log").c_str());
  QzTicket_AddFile(m_dir.File("missing.log").c_str());

  CLines lines;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Send(lines, err, sErr)) << sErr.GetRawString();
  const std::set<std::string> names = m_support.UploadNames(m_dir.File("upload.zip"));
  const std::set<std::string> want = {"_sysinfo.txt", Entry(sLogs + "/server-261228.log"),
                                      Entry(sLogs + "/settings.tix")};
  EXPECT_EQ(names, want);
  EXPECT_EQ(g_sOpened, m_support.m_sTicketUrl + " open");
  for (const char* psz :
       {"---creating zip file---", "Adding ", "Sending Diagnostic file to Support Server",
        "00%: Uploading 0/", "Creating a ticket in Support System"})
    EXPECT_TRUE(lines.Has(psz)) << psz;
  // The forms the support system got.
  auto login = m_support.LoginForm();
  EXPECT_EQ(login["userid"], "alice");
  EXPECT_EQ(login["password"], "p&ss w0rd");
  EXPECT_EQ(login["qzcompid"], "box1");
  EXPECT_EQ(login["supporturl"], "1");
  auto ticket = m_support.TicketForm();
  EXPECT_EQ(ticket["filename"], m_support.m_sServerFile);
  EXPECT_EQ(ticket["qzver"], "2.6.4.4");
  EXPECT_EQ(m_support.BaseName().rfind("att-", 0), 0u) << m_support.BaseName();
}

TEST_F(SupportTicket, SystemInformationLinesEndInCrLf) {
  CLines lines;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Send(lines, err, sErr)) << sErr.GetRawString();
  m_dir.Write("u.zip", m_support.Upload());
  std::string sCmd =
      "/usr/bin/python3 -c 'import sys,zipfile; "
      "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(\"_sysinfo.txt\"))' " +
      m_dir.File("u.zip");
  std::string sInfo;
  FILE* p = popen(sCmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) sInfo.append(buf, n);
  pclose(p);
  EXPECT_NE(sInfo.find("Memory: "), std::string::npos) << sInfo.substr(0, 300);
  EXPECT_NE(sInfo.find("--- Processes Info ---\r\n"), std::string::npos);
  for (size_t i = 0; i < sInfo.size(); ++i) {
    if (sInfo[i] == '\n') {
      ASSERT_TRUE(i > 0 && sInfo[i - 1] == '\r') << "a lone line feed at " << i;
    }
  }
}

// Blocks of 1 MiB: the ranges at the edges and the file as it arrived.
TEST_F(SupportTicket, UploadRangesAtTheBlockEdges) {
  const struct {
    const char* pszLabel;
    size_t nSize;
    std::vector<std::string> ranges;
  } rows[] = {
      {"empty", 0, {}},
      {"one MiB", 1048576, {"bytes=0-1048575/1048576"}},
      {"one MiB and a byte", 1048577, {"bytes=0-1048575/1048577", "bytes=1048576-1048576/1048577"}},
  };
  for (const auto& row : rows) {
    std::string sData(row.nSize, '\0');
    for (size_t i = 0; i < sData.size(); ++i) sData[i] = static_cast<char>(i * 7 + 3);
    m_dir.Write("f.bin", sData);
    const size_t nSeen = m_support.Seen().size();
    TavHttpFileOp op;
    TavTermErr err;
    CStr sResult, sErr;
    ASSERT_TRUE(QzUploadFileToSupportBlock(m_sUrl.c_str(), m_dir.File("f.bin").c_str(), "crash-3",
                                           sResult, op, err, sErr))
        << row.pszLabel << ": " << sErr.GetRawString();
    EXPECT_EQ(std::string(sResult.GetRawString()), "filename=" + m_support.m_sServerFile);
    std::vector<std::string> ranges;
    const auto seen = m_support.Seen();
    for (size_t i = nSeen; i < seen.size(); ++i)
      if (seen[i].sPath.rfind("/upload-file-block/", 0) == 0)
        ranges.push_back(seen[i].headers.at("range"));
    EXPECT_EQ(ranges, row.ranges) << row.pszLabel;
    EXPECT_EQ(m_support.Upload() == sData, true) << row.pszLabel;
  }
}

// Each step's failure names the step; the stand-in's answer is in the text.
TEST_F(SupportTicket, EachFailingStepHasItsText) {
  const struct {
    const char* pszStep;
    int nStatus;
    const char* pszBody;
    const char* pszStarts;
  } rows[] = {
      {"name", 500, "disk <full>",
       "Cannot send ZIP file with logs: QzUploadFileToSupportBlock: GetFileName: "},
      {"name", 200, "nope",
       "Cannot send ZIP file with logs: QzUploadFileToSupportBlock: GetFileName: Bad Body: nope"},
      {"block", 500, "no room",
       "Cannot send ZIP file with logs: QzUploadFileToSupportBlock: WriteDst: @0: "},
      {"login", 200, "login refused", "Cannot Create Ticket: Server Says: \nlogin refused"},
      {"login", 503, "later", "Cannot Create Ticket: "},
      {"submit", 500, "ticket system down", "Cannot Submit Ticket: HTTP 500"},
      {"submit", 200, "thanks", "Support Server says when opening ticket:\nthanks"},
  };
  for (const auto& row : rows) {
    CSupportStandin support;
    support.m_sUserId = "alice";
    support.m_sPassword = "p&ss w0rd";
    support.FailStep(row.pszStep, row.nStatus, row.pszBody);
    ASSERT_TRUE(support.Start());
    const std::string sUrl = "http://127.0.0.1:" + std::to_string(support.Port());
    QzSupportTicketSettings s = QzGetSupportTicketSettings();
    s.sProductServerUrl = sUrl.c_str();
    QzSetSupportTicketSettings(s);
    TavHttpFileOp op;
    TavTermErr err;
    CStr sErr;
    g_sOpened.clear();
    EXPECT_FALSE(QzSendTicket(m_dir.File("t.zip").c_str(), sUrl.c_str(), "", "", "", op,
                              RememberUrl, err, sErr))
        << row.pszStep << " " << row.nStatus;
    const std::string sText = sErr.GetRawString();
    EXPECT_EQ(sText.rfind(row.pszStarts, 0), 0u)
        << row.pszStep << " " << row.nStatus << ": " << sText;
    EXPECT_TRUE(g_sOpened.empty());
    support.Stop();
  }
}

// A lost connection repeats its block once in the whole upload.
TEST_F(SupportTicket, ALostBlockIsSentAgainOnceInTheWholeUpload) {
  std::string sData(3 * 1048576 + 5, 'z');
  m_dir.Write("f.bin", sData);
  {
    m_support.DropStep("block", 1);
    TavHttpFileOp op;
    TavTermErr err;
    CStr sResult, sErr;
    EXPECT_TRUE(QzUploadFileToSupportBlock(m_sUrl.c_str(), m_dir.File("f.bin").c_str(), "b",
                                           sResult, op, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(m_support.Upload() == sData, true);
    EXPECT_EQ(m_support.Blocks(), 4);
  }
  m_support.DropStep("block", 2);
  TavHttpFileOp op;
  TavTermErr err;
  CStr sResult, sErr;
  EXPECT_FALSE(QzUploadFileToSupportBlock(m_sUrl.c_str(), m_dir.File("f.bin").c_str(), "b", sResult,
                                          op, err, sErr));
  const std::string sText = sErr.GetRawString();
  EXPECT_EQ(sText.rfind("QzUploadFileToSupportBlock: WriteDst: @0: ", 0), 0u) << sText;
  const std::string sEnd = "; QzUploadFileToSupportBlock: too many attempts";
  EXPECT_TRUE(sText.size() > sEnd.size() &&
              sText.compare(sText.size() - sEnd.size(), sEnd.size(), sEnd) == 0)
      << sText;
}

// A stop from another thread ends the upload at once, without a repetition.
TEST_F(SupportTicket, ForceStopEndsTheUploadWithoutARepetition) {
  m_dir.Write("f.bin", std::string(2 * 1048576, 'q'));
  m_support.HoldStep("block");
  TavHttpFileOp op;
  TavTermErr err;
  CStr sResult, sErr;
  bool bOk = true;
  std::thread sender([&] {
    bOk = QzUploadFileToSupportBlock(m_sUrl.c_str(), m_dir.File("f.bin").c_str(), "b", sResult, op,
                                     err, sErr);
  });
  ASSERT_TRUE(m_support.WaitHeld(60));
  int64_t nProgress = 0;
  op.CollectProgress(nProgress);
  EXPECT_GT(nProgress, 0);
  op.ForceStop("the user closed the window");
  sender.join();
  m_support.Release();
  EXPECT_FALSE(bOk);
  EXPECT_EQ(static_cast<int>(err), 13) << sErr.GetRawString();
  EXPECT_EQ(m_support.Count("/upload-file-block/" + m_support.m_sServerFile), 1);
}

TEST_F(SupportTicket, WithoutAnAccountNothingIsSignedIn) {
  QzSupportTicketSettings s = QzGetSupportTicketSettings();
  s.pAccount = nullptr;
  QzSetSupportTicketSettings(s);
  CLines lines;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(Send(lines, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()),
            "Cannot Create Ticket: No User Account UserId is specified");
  EXPECT_EQ(static_cast<int>(err), 6);
  EXPECT_EQ(m_support.Count("/manage/manage-login"), 0);
}

TEST_F(SupportTicket, ATicketAnsweredWithARedirectGivesItsLocation) {
  m_support.m_bSubmitAs302 = true;
  CLines lines;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(Send(lines, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(g_sOpened, m_support.m_sTicketUrl + " open");
}

// Last: it fills the process-wide list.
TEST(SupportTicketList, DuplicatesBackslashesAndTheLimit) {
  QzTicket_AddFile("/Users/user/Library/Logs/Zemo");
  QzTicket_AddFile("/users/user/library/logs/zemo");
  {
    CAssertCapture capture;
    QzTicket_AddFile("C:\\logs");
    EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  }
  QzTicket_AddFile("");
  auto listed = QzTicket_ListedFiles();
  size_t nHave = listed.size();
  int nZemo = 0;
  bool bSlashed = false;
  for (const CStr& s : listed) {
    nZemo += CStr(s).CompareNoCase("/Users/user/Library/Logs/Zemo") == 0;
    bSlashed |= s == "C:/logs";
  }
  EXPECT_EQ(nZemo, 1);
  EXPECT_TRUE(bSlashed);
  for (int i = 0; i < 300; ++i) {
    CStr s;
    s.Format("/tmp/item-%d", i);
    QzTicket_AddFile(s);
  }
  listed = QzTicket_ListedFiles();
  EXPECT_EQ(listed.size(), 250u);
  EXPECT_GE(nHave, 2u);
  EXPECT_EQ(std::string(listed.back().GetRawString()),
            "/tmp/item-" + std::to_string(250 - nHave - 1));
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

// The processor line from its facts: the brand, or the model when the
// brand is missing or too long; the architecture; the vendor when short.
TEST(SupportTicketCpu, TheProcessorLine) {
  const std::string sLong(256, 'b');
  const std::string sLongVendor(64, 'v');
  struct Case {
    const char* name;
    const char* brand;
    const char* model;
    const char* machine;
    const char* vendor;
    const char* line;
  };
  const Case cases[] = {
      {"all known", "Intel(R) Xeon(R) Gold 6248", "KVM", "x86_64", "GenuineIntel",
       "Intel(R) Xeon(R) Gold 6248, x86_64, GenuineIntel"},
      {"no brand, no vendor", nullptr, "MacBookPro18,3", "arm64", nullptr,
       "MacBookPro18,3, arm64"},
      {"brand too long", sLong.c_str(), "Model", "x86_64", "AuthenticAMD",
       "Model, x86_64, AuthenticAMD"},
      {"nothing but the architecture", nullptr, nullptr, "riscv64", "", ", riscv64"},
      {"vendor too long", "CPU", nullptr, "x86_64", sLongVendor.c_str(), "CPU, x86_64"},
      {"no name query", "CPU", nullptr, nullptr, "V", "CPU, V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAV::CStringT<char> s = "old";
    TavComposeCPUInfo(c.brand, c.model, c.machine, c.vendor, s);
    EXPECT_STREQ(s.GetRawString(), c.line);
  }
  // This machine's: its architecture is in it.
  TAV::CStringT<char> s;
  TavGetCPUInfo(s);
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_NE(std::string(s.GetRawString()).find(std::string(", ") + u.machine), std::string::npos)
      << s.GetRawString();
}

}  // namespace
}  // namespace zemo::test
