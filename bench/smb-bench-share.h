// smb-bench-share.h: the one smbd the SMB benchmarks share (the client's
// and the share file system's rows, beside smbclient), started once per
// benchmark run on a free loopback port with a private configuration, and
// its files: "big.bin" (1 GiB) and "many/" (10,000 small files) on the
// share, the same 1 GiB and 10,000 files locally for the uploads, and the
// empty folders "up/" and "up-std/" the uploads write into. Everything is
// written back and read once, so that neither side meets the write-back of
// the set-up or a cold page cache. `sProblem` says why the rows skip (as
// when not root, since smbd needs root here).
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "smb/tests/smbd-peer.h"
#include "testsupport/peer-process.h"

namespace zemo::bench {

inline constexpr uint64_t kSmbBig = 1ull << 30;
inline constexpr int kSmbSmallFiles = 10000;

struct SmbBenchShare {
  std::string sDir;
  std::unique_ptr<zemo::test::CSmbdPeer> smbd;
  std::string sProblem;
  std::string sLocalBig, sLocalMany, sLocalGot;

  SmbBenchShare() {
    char tmpl[] = "/tmp/zemo-smb-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      sProblem = "no temporary folder";
      return;
    }
    sDir = tmpl;
    smbd = std::make_unique<zemo::test::CSmbdPeer>(sDir);
    if (!zemo::test::HaveProgram("/usr/bin/smbclient")) {
      sProblem = "smbclient not installed";
      return;
    }
    if (!smbd->Start(sProblem)) return;
    sLocalBig = sDir + "/local-big.bin";
    std::vector<char> chunk(1 << 20, 'q');
    for (const std::string& s : {smbd->ShareDir() + "/big.bin", sLocalBig}) {
      std::ofstream f(s, std::ios::binary);
      for (uint64_t n = 0; n < kSmbBig; n += chunk.size()) f.write(chunk.data(), chunk.size());
    }
    sLocalMany = sDir + "/local-many";
    sLocalGot = sDir + "/local-got";
    for (const std::string& s : {smbd->ShareDir() + "/many", smbd->ShareDir() + "/up",
                                 smbd->ShareDir() + "/up-std", sLocalMany, sLocalGot})
      mkdir(s.c_str(), 0755);
    for (int i = 0; i < kSmbSmallFiles; ++i) {
      std::string sName = "/small-" + std::to_string(i) + ".txt";
      std::ofstream(smbd->ShareDir() + "/many" + sName) << i;
      std::ofstream(sLocalMany + sName) << i;
    }
    zemo::test::RunToEnd({"sync"});
    zemo::test::RunToEnd({"dd", "if=" + smbd->ShareDir() + "/big.bin", "of=/dev/null", "bs=1M"});
    zemo::test::RunToEnd({"dd", "if=" + sLocalBig, "of=/dev/null", "bs=1M"});
  }
  ~SmbBenchShare() {
    smbd.reset();
    if (!sDir.empty()) zemo::test::RunToEnd({"rm", "-rf", sDir});
  }
  // smbclient running `sCommand` on the share, SMB 3.1.1.
  std::vector<std::string> SmbClient(const std::string& sCommand) const {
    return {"/usr/bin/smbclient", "-p", std::to_string(smbd->Port()), "//127.0.0.1/share",
            "-U", smbd->User() + "%" + smbd->Password(), "-m", "SMB3_11", "-c", sCommand};
  }
};

// The share of this run, made on first use. Each row asks for it as it
// begins: the write-back of what earlier rows wrote (3 GiB for a 1 GiB
// upload row) is flushed first, so that it does not land on this row.
inline SmbBenchShare& SmbShare() {
  static SmbBenchShare s;
  zemo::test::RunToEnd({"sync"});
  return s;
}

}  // namespace zemo::bench
