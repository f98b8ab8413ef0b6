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
#include "bench/smb-bench-share.h"

namespace {

using Str = TAV::CStringT<char>;
// Taken from the shared set-up so that the transfer loops and the files they use agree. The loops
// stop at this count and do not ask the server for the file's size.
constexpr uint64_t kBig = zemo::bench::kSmbBig;
constexpr int kSmallFiles = zemo::bench::kSmbSmallFiles;

using SmbdSetup = zemo::bench::SmbBenchShare;
// Runs `sync` on every call, not just the first, so it belongs before a row's timed loop. The
// first call also starts smbd and writes the files.
SmbdSetup& Setup() { return zemo::bench::SmbShare(); }

// Needs an empty `sProblem`, because the set-up can fail before `smbd` exists. Port and login go
// in before the connect, as smbd listens on a free port and not on the usual one. The rows call
// this ahead of their timed loop, so connecting and logging in are not in their times.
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

// Opens `pszPath` on the share through the client's general operation call. `fd` is set only on
// success; on failure `sErr` has the client's text and `fd` is left as it was.
bool OpenFile(TavSmbFileClient& client, const char* pszPath, bool bWrite,
              TavSmbFileDescriptor& fd, std::string& sErr) {
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_Open;
  op.m_sShare = "share";
  op.m_sPath = pszPath;
  op.m_nDesiredAccess = bWrite ? 0x12019F : 0x120089;
  op.m_nShareAccess = 7;
  // The write row opens put.bin three times: the set-up does not make it, and later iterations
  // find the one before. The value for writing has to work in both cases.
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

// Reads through a sliding window: fill it with requests, take one reply, top it up again. Open and
// close are timed with each iteration, while the connection is made once outside.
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
    // With a unit of 1 MiB and a depth of 8, for example, offsets 0 to 7 MiB are asked for first,
    // then each reply lets one more request out. After 1024 requests `nSent` is 1 GiB and the loop
    // only drains replies.
    while (nDone < kBig) {
      while (nOut < nDepth && nSent < kBig) {
        if (!client.ReadFileSend(fd, nSent, nUnit, err, sE)) return state.SkipWithError(sE.GetRawString());
        nSent += nUnit;
        ++nOut;
      }
      uint32_t nRead = 0;
      // Each reply overwrites the same buffer, which holds exactly one unit, the most a request
      // asks for. The bytes are counted, not compared.
      if (!client.ReadFileReceive(nUnit, buf.data(), nRead, err, sE))
        return state.SkipWithError(sE.GetRawString());
      nDone += nRead;
      --nOut;
    }
    // When replies are full units, `nOut` is back at 0 here, so no read is still pending on the
    // handle.
    client.Close(fd, err, sE);
  }
  state.SetBytesProcessed(state.iterations() * kBig);
}

// Each iteration is a new smbclient process, so its start, connect and login are part of the time,
// unlike in the tav row.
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
  // One block serves all writes. It outlives the loop and is never changed, so any number of
  // writes in flight can share it.
  std::vector<unsigned char> data(nUnit, 'p');
  for (auto _ : state) {
    TavSmbFileDescriptor fd;
    if (!OpenFile(client, "put.bin", true, fd, sErr)) return state.SkipWithError(sErr.c_str());
    TavTermErr err;
    Str sE;
    uint64_t nSent = 0, nDone = 0;
    uint32_t nOut = 0;
    // Same window as in `BM_Get_tav`, with the sending side carrying the data.
    while (nDone < kBig) {
      while (nOut < nDepth && nSent < kBig) {
        if (!client.WriteFileSend(fd, nSent, data.data(), nUnit, err, sE))
          return state.SkipWithError(sE.GetRawString());
        nSent += nUnit;
        ++nOut;
      }
      uint32_t nWritten = 0;
      if (!client.WriteFileReceive(nWritten, err, sE)) return state.SkipWithError(sE.GetRawString());
      // Progress counts what the server's replies confirm, not what was sent, so the loop cannot
      // end while writes that make up the 1 GiB are unanswered.
      nDone += nWritten;
      --nOut;
    }
    client.Close(fd, err, sE);
  }
  state.SetBytesProcessed(state.iterations() * kBig);
}

// Uploads the local copy under its own name, so it does not overwrite the tav row's put.bin.
void BM_Put_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(s.SmbClient("put " + s.sLocalBig + " put-std.bin")))
      return state.SkipWithError("smbclient put failed");
  state.SetBytesProcessed(state.iterations() * kBig);
}

// The first operation yields a page token; the entries come from the `ListDirNext` and
// `ListDirGet` pairs that follow, until a page returns an empty token.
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
      // Adds the whole size of `got` per page, which relies on `ListDirGet` replacing the vector's
      // contents. Were it to append, earlier pages would be counted again and the check below
      // would fail.
      nSeen += got.size();
      sToken = sNext;
    }
    // An exact match: a missing page fails the row, and so would extra entries such as "." and
    // "..".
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

// Real time is needed because much of the work happens in smbd and, for the std rows, in
// smbclient, which this process's CPU time would not show. The iteration count is fixed since each
// one moves a whole GiB.
BENCHMARK(BM_Get_tav)->Name("smb get 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Get_std)->Name("smb get 1 GiB/std")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Put_tav)->Name("smb put 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Put_std)->Name("smb put 1 GiB/std")->UseRealTime()->Iterations(3);
BENCHMARK(BM_List_tav)->Name("smb list 10k files/tav")->UseRealTime()->Iterations(5);
BENCHMARK(BM_List_std)->Name("smb list 10k files/std")->UseRealTime()->Iterations(5);
