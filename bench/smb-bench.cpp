// smb-bench.cpp: the SMB 2/3 client against smbclient, both talking to the
// same smbd (Samba, started here on a free loopback port with a private
// configuration; the benchmarks skip when smbd cannot run, as when not
// root):
// - "smb get 1 GiB": our file client reading a 1 GiB file with up to the
//   conveyor depth of reads in flight, against `smbclient -c "get ..."`
//   writing it to /dev/null;
// - "smb put 1 GiB": our client writing 1 GiB from memory with writes in
//   flight, against `smbclient -c "put ..."` of a 1 GiB file;
// - "smb list 10k files": one listing of a folder of 10,000 small files,
//   against `smbclient -c "ls many/*"`.
// Both sides use SMB 3.1.1 without encryption; neither signs data.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "smb/tav-smb-file-client.h"
#include "smb/tests/smbd-peer.h"

namespace {

using Str = TAV::CStringT<char>;
constexpr uint64_t kBig = 1ull << 30;
constexpr int kSmallFiles = 10000;

struct SmbdSetup {
  std::string sDir;
  std::unique_ptr<zemo::test::CSmbdPeer> smbd;
  std::string sProblem;
  std::string sLocalBig;

  SmbdSetup() {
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
    {
      std::ofstream f(smbd->ShareDir() + "/big.bin", std::ios::binary);
      for (uint64_t n = 0; n < kBig; n += chunk.size()) f.write(chunk.data(), chunk.size());
    }
    {
      std::ofstream f(sLocalBig, std::ios::binary);
      for (uint64_t n = 0; n < kBig; n += chunk.size()) f.write(chunk.data(), chunk.size());
    }
    mkdir((smbd->ShareDir() + "/many").c_str(), 0755);
    for (int i = 0; i < kSmallFiles; ++i)
      std::ofstream(smbd->ShareDir() + "/many/small-" + std::to_string(i) + ".txt") << i;
    // Written back and read once, so that neither side meets the
    // write-back of the set-up or a cold page cache.
    zemo::test::RunToEnd({"sync"});
    zemo::test::RunToEnd({"dd", "if=" + smbd->ShareDir() + "/big.bin", "of=/dev/null", "bs=1M"});
    zemo::test::RunToEnd({"dd", "if=" + sLocalBig, "of=/dev/null", "bs=1M"});
  }
  ~SmbdSetup() {
    smbd.reset();
    if (!sDir.empty()) zemo::test::RunToEnd({"rm", "-rf", sDir});
  }
  std::vector<std::string> SmbClient(const std::string& sCommand) const {
    return {"/usr/bin/smbclient", "-p", std::to_string(smbd->Port()), "//127.0.0.1/share",
            "-U", smbd->User() + "%" + smbd->Password(), "-m", "SMB3_11", "-c", sCommand};
  }
};

SmbdSetup& Setup() {
  static SmbdSetup s;
  return s;
}

bool Connect(TavSmbFileClient& client, std::string& sErr) {
  SmbdSetup& s = Setup();
  client.SetUserID(s.smbd->User().c_str());
  client.SetPassword(s.smbd->Password().c_str());
  client.SetServerPort(static_cast<uint16_t>(s.smbd->Port()));
  client.SetSocketTimeout(60);
  TavTermErr err;
  Str sE;
  if (!client.ConnectSmbInitial("127.0.0.1", nullptr, err, sE)) {
    sErr = sE.GetRawString();
    return false;
  }
  return true;
}

bool OpenFile(TavSmbFileClient& client, const char* pszPath, bool bWrite,
              TavSmbFileDescriptor& fd, std::string& sErr) {
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_Open;
  op.m_sShare = "share";
  op.m_sPath = pszPath;
  op.m_nDesiredAccess = bWrite ? 0x12019F : 0x120089;
  op.m_nShareAccess = 7;
  op.m_nDisposition = bWrite ? 5 : 1;
  op.m_nOptions = 0x40;
  bool bLost = false;
  TavTermErr err;
  Str sE;
  if (!client.DoOperation(op, bLost, err, sE)) {
    sErr = sE.GetRawString();
    return false;
  }
  fd = op.m_handle;
  return true;
}

void BM_Get_tav(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileClient client;
  std::string sErr;
  if (!Connect(client, sErr)) return state.SkipWithError(sErr.c_str());
  const uint32_t nUnit = client.GetMaxTransferUnit();
  const uint32_t nDepth = client.GetConveyorDepth();
  std::vector<unsigned char> buf(nUnit);
  for (auto _ : state) {
    TavSmbFileDescriptor fd;
    if (!OpenFile(client, "big.bin", false, fd, sErr)) return state.SkipWithError(sErr.c_str());
    TavTermErr err;
    Str sE;
    uint64_t nSent = 0, nDone = 0;
    uint32_t nOut = 0;
    while (nDone < kBig) {
      while (nOut < nDepth && nSent < kBig) {
        if (!client.ReadFileSend(fd, nSent, nUnit, err, sE)) return state.SkipWithError(sE.GetRawString());
        nSent += nUnit;
        ++nOut;
      }
      uint32_t nRead = 0;
      if (!client.ReadFileReceive(nUnit, buf.data(), nRead, err, sE))
        return state.SkipWithError(sE.GetRawString());
      nDone += nRead;
      --nOut;
    }
    client.Close(fd, err, sE);
  }
  state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_Get_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(s.SmbClient("get big.bin /dev/null")))
      return state.SkipWithError("smbclient get failed");
  state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_Put_tav(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileClient client;
  std::string sErr;
  if (!Connect(client, sErr)) return state.SkipWithError(sErr.c_str());
  const uint32_t nUnit = client.GetMaxTransferUnit();
  const uint32_t nDepth = client.GetConveyorDepth();
  std::vector<unsigned char> data(nUnit, 'p');
  for (auto _ : state) {
    TavSmbFileDescriptor fd;
    if (!OpenFile(client, "put.bin", true, fd, sErr)) return state.SkipWithError(sErr.c_str());
    TavTermErr err;
    Str sE;
    uint64_t nSent = 0, nDone = 0;
    uint32_t nOut = 0;
    while (nDone < kBig) {
      while (nOut < nDepth && nSent < kBig) {
        if (!client.WriteFileSend(fd, nSent, data.data(), nUnit, err, sE))
          return state.SkipWithError(sE.GetRawString());
        nSent += nUnit;
        ++nOut;
      }
      uint32_t nWritten = 0;
      if (!client.WriteFileReceive(nWritten, err, sE)) return state.SkipWithError(sE.GetRawString());
      nDone += nWritten;
      --nOut;
    }
    client.Close(fd, err, sE);
  }
  state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_Put_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(s.SmbClient("put " + s.sLocalBig + " put-std.bin")))
      return state.SkipWithError("smbclient put failed");
  state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_List_tav(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileClient client;
  std::string sErr;
  if (!Connect(client, sErr)) return state.SkipWithError(sErr.c_str());
  for (auto _ : state) {
    TavSmbFileClientOperation op;
    op.m_nType = TavSmbOp_ListDirFirst;
    op.m_sShare = "share";
    op.m_sPath = "many";
    bool bLost = false;
    TavTermErr err;
    Str sE;
    if (!client.DoOperation(op, bLost, err, sE)) return state.SkipWithError(sE.GetRawString());
    Str sToken = op.m_sPageToken;
    size_t nSeen = 0;
    std::vector<CFileInfo> got;
    while (!sToken.IsEmpty()) {
      Str sNext;
      if (!client.ListDirNext("share", "many", sToken, sNext, err, sE))
        return state.SkipWithError(sE.GetRawString());
      client.ListDirGet(1u << 30, got);
      nSeen += got.size();
      sToken = sNext;
    }
    if (nSeen != static_cast<size_t>(kSmallFiles)) return state.SkipWithError("listing incomplete");
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_List_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(s.SmbClient("ls many/*"))) return state.SkipWithError("smbclient ls failed");
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

}  // namespace

BENCHMARK(BM_Get_tav)->Name("smb get 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Get_std)->Name("smb get 1 GiB/std")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Put_tav)->Name("smb put 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Put_std)->Name("smb put 1 GiB/std")->UseRealTime()->Iterations(3);
BENCHMARK(BM_List_tav)->Name("smb list 10k files/tav")->UseRealTime()->Iterations(5);
BENCHMARK(BM_List_std)->Name("smb list 10k files/std")->UseRealTime()->Iterations(5);
