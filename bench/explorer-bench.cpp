// explorer-bench.cpp: the explorer's copy between two panes: the copy task
// that the panes' copy button starts (`CCopyMoveTask` from the left pane's
// folder into the right pane's, as the frame builds it, with a progress
// record that answers no question) beside the system's tools on the same
// paths, in one run:
//  - "explorer tree to mount": a tree of 10,000 files of 4 KiB in 100
//    folders, from a local folder onto a mounted computer (zemo-server
//    mounted by zemo-test-mount), beside `cp -a`;
//  - "explorer 1 GiB to mount": one 1 GiB file the same way;
//  - "explorer tree to sftp", "explorer 1 GiB to sftp": the same onto the
//    "sftp://" file system of a loopback sshd (root's key), beside
//    `rsync -a -e ssh` to the same server;
//  - "explorer tree to local", "explorer 1 GiB to local": the same into a
//    plain local folder beside `cp -a`: the copy engine's own cost per file
//    and per byte, without the mount (the step that tells the mount's
//    share of the mounted cases from the engine's).
// Each case writes into a new folder; written data is synced and dropped
// from the page cache afterwards (outside the timing). Times are real
// times; the aim is std/tav at least 1.0. Skips without root, /dev/fuse,
// sshd, sshfs, rclone (the mount set's other clients) or rsync.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "backends/sftp/sftp-registry.h"
#include "bench/mount-peers.h"
#include "filesys/qz-async-task.h"
#include "filesys/qz-file-sys-lib.h"
#include "ssh/ssh-options.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
constexpr int64_t kBig = int64_t{1} << 30;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr size_t kSmall = 4096;

class CExplorerPeers {
 public:
  static CExplorerPeers& Get() {
    static CExplorerPeers s;
    return s;
  }
  const std::string& Problem() const { return m_sProblem; }
  zemo::bench::CMountServers& Servers() { return m_servers; }
  zemo::bench::CMountSet& Mounts() { return m_mounts; }
  std::string Local(const std::string& s) const { return m_servers.Dir() + "/" + s; }
  std::string SftpUrl(const std::string& sPath) const {
    return "sftp://root@127.0.0.1:" + std::to_string(m_servers.SshPort()) + sPath;
  }
  const std::string& Key() const { return m_sKey; }
  // A new destination name for a case.
  std::string Next(const char* pszWhat) {
    return std::string(pszWhat) + "-" + std::to_string(++m_n);
  }

 private:
  CExplorerPeers() {
    m_sProblem = zemo::bench::MountProblem();
    if (m_sProblem.empty() && !zemo::test::HaveProgram("/usr/bin/rsync"))
      m_sProblem = "rsync is not installed";
    if (!m_sProblem.empty()) return;
    if (!m_servers.Start("zemo-explorer-bench", kBig, 1, m_sProblem)) return;
    if (!m_mounts.Mount(m_servers, "explorer", m_servers.ZemoPort(), m_servers.SshPort(),
                        m_sProblem))
      return;
    // The tree, of distinct bytes per file.
    std::string data(kSmall, '\0');
    mkdir(Local("tree").c_str(), 0755);
    for (int d = 0; d < kFolders; d++) {
      const std::string sDir = Local("tree/d" + std::to_string(d));
      mkdir(sDir.c_str(), 0755);
      for (int f = 0; f < kFilesPerFolder; f++) {
        for (size_t i = 0; i < kSmall; i++) data[i] = char((i * 7 + d * 131 + f * 17) & 0xff);
        std::ofstream(sDir + "/f" + std::to_string(f) + ".bin", std::ios::binary) << data;
      }
    }
    mkdir(Local("big").c_str(), 0755);
    if (link(m_servers.Source().c_str(), Local("big/big.bin").c_str()) != 0) {
      m_sProblem = "cannot link the 1 GiB source";
      return;
    }
    std::ifstream in(m_servers.ClientKey());
    std::stringstream key;
    key << in.rdbuf();
    m_sKey = key.str();
    // The host keys the sftp file system records go below this run's own
    // folder; the loopback sshd of the run is trusted.
    setenv("HOME", m_servers.Dir().c_str(), 1);
    TavSSHHostKeyPrompts prompts;
    prompts.pfnNewHostKey = [](const CStr&, int, const CStr&, const CStr&) { return true; };
    TavSSHSetHostKeyPrompts(prompts);
    TavTermErr err;
    CStr sErr;
    if (FileSysLib::GetFsInfoByUrl("file:///") == nullptr &&
        !QzLocalFileSysInit(Local("profile").c_str(), nullptr, err, sErr)) {
      m_sProblem = std::string("no local file system: ") + sErr.GetRawString();
      return;
    }
    if (FileSysLib::GetFsInfoByUrl("sftp://root@127.0.0.1/") == nullptr &&
        !QzSftpFileSysInit(err, sErr))
      m_sProblem = std::string("no sftp file system: ") + sErr.GetRawString();
  }

  std::string m_sProblem;
  zemo::bench::CMountServers m_servers;
  zemo::bench::CMountSet m_mounts;
  std::string m_sKey;
  int m_n = 0;
};

// The copy button's task: the items `names` selected in the left folder
// `sSrcDir`, into the right pane's folder (coordinates `dst`, folder "/").
bool RunOurs(const std::string& sSrcDir, const std::vector<std::string>& names,
             const QzFolderCoords& dst, std::string& sWhy) {
  QzFolderConnOptsFileList src;
  src.m_fc.conn.m_sUrlA = ("file://" + sSrcDir).c_str();
  src.m_fc.sAcctKeyA = "file://@";
  for (const std::string& s : names) src.items.AddTail(("/" + s).c_str());
  CCopyMoveTask task(src, dst, "/");
  CFileOpProgress progress;
  task.m_pProgress = &progress;
  task.SetCallbacks(&progress);
  TavTermErr err;
  CStr sErr;
  if (!task.ExecTask(err, sErr)) {
    sWhy = std::string("copy task: ") + sErr.GetRawString();
    return false;
  }
  if (task.m_errList.GetCount() != 0) {
    sWhy = "copy task: items failed";
    return false;
  }
  return true;
}

// Written data goes to disk and out of the page cache.
void Settle() {
  zemo::test::RunToEnd({"sync"});
  std::ofstream("/proc/sys/vm/drop_caches") << "1";
}

enum EnTarget { enMount, enSftp, enLocal };

void BM_ExplorerCopy(benchmark::State& state, EnTarget target, bool bBig, bool bStd) {
  CExplorerPeers& p = CExplorerPeers::Get();
  if (!p.Problem().empty()) return state.SkipWithError(p.Problem().c_str());
  const std::string sSrcDir = p.Local(bBig ? "big" : "tree");
  // The items selected in the left pane: the file, or the tree's folders.
  std::vector<std::string> names;
  if (bBig)
    names.push_back("big.bin");
  else
    for (int d = 0; d < kFolders; d++) names.push_back(std::string("d").append(std::to_string(d)));
  for (auto _ : state) {
    state.PauseTiming();
    Settle();
    // The source in the page cache, as a file just written or listed is.
    if (bBig) zemo::bench::FillPageCache(sSrcDir + "/big.bin");
    const std::string sDst = p.Next(bStd ? "std" : "tav");
    std::string sDstPath;
    QzFolderCoords dst;
    if (target == enMount || target == enLocal) {
      if (target == enLocal) mkdir(p.Local("plain").c_str(), 0755);
      sDstPath = target == enMount ? p.Mounts().ZemoFile(sDst) : p.Local("plain/" + sDst);
      dst.conn.m_sUrlA = ("file://" + sDstPath).c_str();
      dst.sAcctKeyA = "file://@";
    } else {
      sDstPath = p.Servers().Dir() + "/sftp/" + sDst;
      mkdir((p.Servers().Dir() + "/sftp").c_str(), 0755);
      dst.conn.m_sUrlA = p.SftpUrl(sDstPath).c_str();
      dst.conn.m_sPrivateKeyA = p.Key().c_str();
    }
    if (mkdir(sDstPath.c_str(), 0755) != 0)
      return state.SkipWithError("cannot make the destination");
    state.ResumeTiming();
    bool bOk = true;
    std::string sWhy;
    const std::string sFrom = bBig ? sSrcDir + "/big.bin" : sSrcDir + "/.";
    if (!bStd) {
      bOk = RunOurs(sSrcDir, names, dst, sWhy);
    } else if (target == enMount || target == enLocal) {
      bOk = zemo::test::RunToEnd({"/usr/bin/cp", "-a", sFrom, sDstPath + "/"});
    } else {
      const std::string sSsh = "ssh -p " + std::to_string(p.Servers().SshPort()) + " -i " +
                               p.Servers().ClientKey() +
                               " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                               " -o BatchMode=yes -o LogLevel=ERROR";
      bOk = zemo::test::RunToEnd({"/usr/bin/rsync", "-a", "-e", sSsh, bBig ? sFrom : sSrcDir + "/",
                                  "root@127.0.0.1:" + sDstPath + "/"});
    }
    if (!bOk) return state.SkipWithError(sWhy.empty() ? "the copy failed" : sWhy.c_str());
    state.PauseTiming();
    // What arrived.
    struct stat st;
    const std::string sCheck = sDstPath + (bBig ? "/big.bin" : "/d99/f99.bin");
    if (stat(sCheck.c_str(), &st) != 0 || st.st_size != (bBig ? kBig : int64_t(kSmall)))
      return state.SkipWithError(("incomplete copy: " + sCheck).c_str());
    zemo::test::RunToEnd({"/usr/bin/rm", "-rf", sDstPath});
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() *
                          (bBig ? kBig : int64_t(kFolders) * kFilesPerFolder * int64_t(kSmall)));
  if (!bBig) state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

const bool g_bRegistered = [] {
  for (EnTarget target : {enMount, enSftp, enLocal}) {
    for (bool bBig : {false, true}) {
      for (bool bStd : {false, true}) {
        const std::string sName = std::string("explorer ") + (bBig ? "1 GiB" : "tree") +
                                  (target == enMount  ? " to mount"
                                   : target == enSftp ? " to sftp"
                                                      : " to local") +
                                  "/" + (bStd ? "std" : "tav");
        benchmark::RegisterBenchmark(
            sName.c_str(), [=](benchmark::State& s) { BM_ExplorerCopy(s, target, bBig, bStd); })
            ->UseRealTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
