// zemo-share-test.cpp: `zemo-share` run as a process, as the file managers
// start it: the request it hands to a listening client (the client's own
// receiver in this process), what it logs when there is nothing to share,
// and the menu entries of its first run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/zm-client-actions.h"
#include "programs/zemo-share/zm-share-request.h"
#include "testsupport/child-process.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

std::string ReadAll(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A client's receiver on its own thread, as the client's main loop would
// drive it, until one action came or it is stopped.
class CReceiver {
 public:
  explicit CReceiver(const std::string& sProfile)
      : m_recv([this](int n, const ZmClientActionParams& p) { Took(n, p); },
               [this](const std::string& s) { m_sError = s; }) {
    TavTermErr err;
    TAV::CStringT<char> sErr;
    m_bListening = m_recv.OnClientApplicationDidLoad(sProfile, err, sErr);
    m_thread = std::thread([this] {
      while (!m_bStop && !m_bTook) {
        pollfd p{m_recv.Fd(), POLLIN, 0};
        if (poll(&p, 1, 50) > 0) m_recv.OnReadable();
      }
    });
  }
  ~CReceiver() {
    m_bStop = true;
    m_thread.join();
    m_recv.OnClientApplicationWillUnload();
  }
  void Took(int n, const ZmClientActionParams& p) {
    m_nAction = n;
    m_params = p;
    m_bTook = true;
  }
  bool m_bListening = false;
  std::atomic<bool> m_bStop{false}, m_bTook{false};
  int m_nAction = -1;
  ZmClientActionParams m_params;
  std::string m_sError;

 private:
  ZmClientActionsReceiver m_recv;
  std::thread m_thread;
};

class ZemoShare : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"run", "state", "config", "data", "home", "items"})
      mkdir(m_dir.File(p).c_str(), 0700);
    m_env = {"XDG_RUNTIME_DIR=" + m_dir.File("run"), "XDG_STATE_HOME=" + m_dir.File("state"),
             "XDG_CONFIG_HOME=" + m_dir.File("config"), "XDG_DATA_HOME=" + m_dir.File("data"),
             "HOME=" + m_dir.File("home")};
    mkdir(m_dir.File("config/Zemo").c_str(), 0700);
    // The client's receiver in this process listens where the program looks.
    setenv("XDG_RUNTIME_DIR", m_dir.File("run").c_str(), 1);
  }
  // Runs the program in `sDir`; its exit code.
  int Share(const std::vector<std::string>& args, const std::string& sDir = "") {
    std::vector<std::string> argv = {ZEMO_SHARE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    CChild child;
    EXPECT_TRUE(child.Start(argv, m_env, "", sDir));
    const int n = child.Wait(60);
    m_sOut = child.Out();
    return n;
  }
  std::string Logs() {
    std::string s;
    const std::string sFolder = m_dir.File("state/Zemo/logs");
    for (const std::string& n : ListNames(sFolder)) s += ReadAll(sFolder + "/" + n);
    return s;
  }
  static std::vector<std::string> ListNames(const std::string& sFolder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(sFolder.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

  CEnvVarScope m_envScope{{"XDG_RUNTIME_DIR"}};
  CTempDir m_dir;
  std::vector<std::string> m_env;
  std::string m_sOut;
};

TEST_F(ZemoShare, HandsTheFirstPathToTheClient) {
  const std::string sFolder = m_dir.File("items/Projects");
  const std::string sOther = m_dir.File("items/Other");
  const std::string sFile = m_dir.File("items/report.pdf");
  const std::string sOdd = m_dir.File("items/a b\nc");
  for (const std::string& s : {sFolder, sOther, sOdd}) mkdir(s.c_str(), 0700);
  m_dir.Write("items/report.pdf", "%PDF");
  struct {
    const char* pszCase;
    std::vector<std::string> args;
    std::string sDir;
    int nAction;
    std::string sUrl;
  } rows[] = {
      {"one folder", {"--", sFolder}, "", enZemoClientAction_ShareFolder, sFolder},
      {"several: the first", {"--", sOther, sFolder, sFile}, "", enZemoClientAction_ShareFolder,
       sOther},
      {"a file: a public link", {"--", sFile}, "", enZemoClientAction_CreatePublicLinkToFile, sFile},
      {"spaces and a newline", {"--", sOdd}, "", enZemoClientAction_ShareFolder, sOdd},
      {"a name in the folder shown", {"--", "Projects"}, m_dir.File("items"),
       enZemoClientAction_ShareFolder, sFolder},
      {"without --", {sFile}, "", enZemoClientAction_CreatePublicLinkToFile, sFile},
  };
  for (const auto& row : rows) {
    CReceiver client(m_dir.File("config/Zemo"));
    ASSERT_TRUE(client.m_bListening) << row.pszCase;
    EXPECT_EQ(Share(row.args, row.sDir), 0) << row.pszCase << ": " << m_sOut;
    client.m_bStop = true;
    EXPECT_TRUE(client.m_bTook) << row.pszCase << ": " << m_sOut;
    EXPECT_EQ(client.m_nAction, row.nAction) << row.pszCase;
    EXPECT_EQ(client.m_params["url"], row.sUrl) << row.pszCase;
  }
  EXPECT_NE(Logs().find("=== sharewithzemo: Call Zemo Client to perform action /share for URL " +
                        sFolder + " \n"),
            std::string::npos)
      << Logs();
}

TEST_F(ZemoShare, NothingToShareHandsNothingOver) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--", m_dir.File("items/missing")}, std::vector<std::string>{}}) {
    CReceiver client(m_dir.File("config/Zemo"));
    ASSERT_TRUE(client.m_bListening);
    EXPECT_EQ(Share(args), 0) << m_sOut;
    client.m_bStop = true;
    EXPECT_FALSE(client.m_bTook);
  }
  EXPECT_NE(Logs().find("=== sharewithzemo: No folder path for sharing passed, terminate.\n"),
            std::string::npos)
      << Logs();
  struct stat st;
  EXPECT_NE(stat(m_dir.File("config/Zemo/client_action").c_str(), &st), 0);
}

TEST_F(ZemoShare, FirstRunPutsTheMenusInPlaceOnceAndLogsNothing) {
  mkdir(m_dir.File("config/Thunar").c_str(), 0700);
  m_dir.Write("config/Thunar/uca.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action><unique-id>mine"
              "</unique-id></action>\n</actions>\n");
  EXPECT_EQ(Share({"x", "--first-run"}), 0) << m_sOut;
  EXPECT_EQ(Share({"--first-run"}), 0) << m_sOut;
  struct stat st;
  EXPECT_NE(stat(m_dir.File("state/Zemo").c_str(), &st), 0);  // no log folder
  ASSERT_EQ(stat(m_dir.File("data/nautilus/scripts/Share via Zemo").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0100, 0u);
  EXPECT_NE(ReadAll(m_dir.File("data/kio/servicemenus/zemo-share.desktop")).find("Exec=zemo-share -- %F"),
            std::string::npos);
  const std::string sUca = ReadAll(m_dir.File("config/Thunar/uca.xml"));
  EXPECT_NE(sUca.find("<unique-id>mine</unique-id>"), std::string::npos) << sUca;
  const size_t n = sUca.find("<unique-id>zemo-share-via-zemo</unique-id>");
  ASSERT_NE(n, std::string::npos) << sUca;
  EXPECT_EQ(sUca.find("<unique-id>zemo-share-via-zemo</unique-id>", n + 1), std::string::npos);
  EXPECT_LT(n, sUca.rfind("</actions>"));
}

}  // namespace
}  // namespace zemo::test
