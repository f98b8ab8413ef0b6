// smb1-bench.cpp: the SMB client over SMB1 (NT LM 0.12) against smbclient
// with NT1, both reading one 1 GiB file from the same smbd, which speaks
// only NT1 here (started once per run on a free loopback port with a
// private configuration; the rows skip when smbd cannot run, as when not
// root):
// - "smb1 get 1 GiB/tav": our file client with up to the conveyor depth of
//   READ_ANDX requests in flight;
// - "smb1 get 1 GiB/std": `smbclient --option='client min protocol=NT1'
//   -m NT1 -c "get big.bin /dev/null"`.
// Neither side signs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "smb/tav-smb-file-client.h"
#include "smb/tests/smbd-peer.h"
#include "testsupport/peer-process.h"

namespace {

using Str = TAV::CStringT<char>;
constexpr uint64_t kBig = 1ull << 30;

struct Smb1Share {
  std::string sDir;
  std::unique_ptr<zemo::test::CSmbdPeer> smbd;
  std::string sProblem;

  Smb1Share() {
    char tmpl[] = "/tmp/zemo-smb1-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      sProblem = "no temporary folder";
      return;
    }
    sDir = tmpl;
    smbd = std::make_unique<zemo::test::CSmbdPeer>(sDir);
    smbd->m_sMinProtocol = "NT1";
    smbd->m_sMaxProtocol = "NT1";
    if (!zemo::test::HaveProgram("/usr/bin/smbclient")) {
      sProblem = "smbclient not installed";
      return;
    }
    if (!smbd->Start(sProblem)) return;
    std::vector<char> chunk(1 << 20, 'q');
    {
      std::ofstream f(smbd->ShareDir() + "/big.bin", std::ios::binary);
      for (uint64_t n = 0; n < kBig; n += chunk.size()) f.write(chunk.data(), chunk.size());
    }
    zemo::test::RunToEnd({"sync"});
    zemo::test::RunToEnd({"dd", "if=" + smbd->ShareDir() + "/big.bin", "of=/dev/null", "bs=1M"});
  }
  ~Smb1Share() {
    smbd.reset();
    if (!sDir.empty()) zemo::test::RunToEnd({"rm", "-rf", sDir});
  }
};

Smb1Share& Share() {
  static Smb1Share s;
  return s;
}

void BM_Smb1Get_tav(benchmark::State& state) {
  Smb1Share& s = Share();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileClient client;
  client.SetUserID(s.smbd->User().c_str());
  client.SetPassword(s.smbd->Password().c_str());
  client.SetServerPort(static_cast<uint16_t>(s.smbd->Port()));
  client.SetSocketTimeout(60);
  TavTermErr err;
  Str sE;
  if (!client.ConnectSmbInitial("127.0.0.1", nullptr, err, sE))
    return state.SkipWithError(sE.GetRawString());
  if (!client.Proxy().IsSMB1()) return state.SkipWithError("the connection is not SMB1");
  const uint32_t nUnit = client.GetMaxTransferUnit();
  const uint32_t nDepth = client.GetConveyorDepth();
  std::vector<unsigned char> buf(nUnit);
  for (auto _ : state) {
    TavSmbFileClientOperation op;
    op.m_nType = TavSmbOp_Open;
    op.m_sShare = "share";
    op.m_sPath = "big.bin";
    op.m_nDesiredAccess = 0x120089;
    op.m_nShareAccess = 7;
    op.m_nDisposition = 1;
    op.m_nOptions = 0x40;
    bool bLost = false;
    if (!client.DoOperation(op, bLost, err, sE)) return state.SkipWithError(sE.GetRawString());
    TavSmbFileDescriptor fd = op.m_handle;
    uint64_t nSent = 0, nDone = 0;
    uint32_t nOut = 0;
    while (nDone < kBig) {
      while (nOut < nDepth && nSent < kBig) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(nUnit, kBig - nSent));
        if (!client.ReadFileSend(fd, nSent, n, err, sE))
          return state.SkipWithError(sE.GetRawString());
        nSent += n;
        ++nOut;
      }
      uint32_t nRead = 0;
      if (!client.ReadFileReceive(nUnit, buf.data(), nRead, err, sE))
        return state.SkipWithError(sE.GetRawString());
      if (nRead == 0) return state.SkipWithError("short file");
      nDone += nRead;
      --nOut;
    }
    client.Close(fd, err, sE);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

void BM_Smb1Get_std(benchmark::State& state) {
  Smb1Share& s = Share();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state) {
    if (!zemo::test::RunToEnd({"/usr/bin/smbclient", "-p", std::to_string(s.smbd->Port()),
                               "//127.0.0.1/share", "-U", s.smbd->User() + "%" + s.smbd->Password(),
                               "--option=client min protocol=NT1", "-m", "NT1", "-c",
                               "get big.bin /dev/null"}))
      return state.SkipWithError("smbclient get failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

}  // namespace

BENCHMARK(BM_Smb1Get_tav)->Name("smb1 get 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Smb1Get_std)->Name("smb1 get 1 GiB/std")->UseRealTime()->Iterations(3);
