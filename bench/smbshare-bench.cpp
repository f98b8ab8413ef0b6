// smbshare-bench.cpp: the SMB share file system (`TavSmbFileSys`) against
// smbclient, both talking to the same smbd (Samba, started here on a free
// loopback port with a private configuration; the benchmarks skip when
// smbd cannot run, as when not root):
// - "smbshare read 1 GiB": the file system's download with up to the
//   conveyor depth of reads in flight, against `smbclient -c "get ..."`;
// - "smbshare write 1 GiB": its upload from memory with writes in flight,
//   against `smbclient -c "put ..."` of a 1 GiB file;
// - "smbshare read 10k files": 10,000 small files downloaded one after the
//   other, against `smbclient -c "prompt; mget ..."`;
// - "smbshare write 10k files": 10,000 small files uploaded, against
//   `smbclient -c "prompt; mput ..."`.
// Both sides use SMB 3.1.1 without encryption.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backends/smbshare/tav-smb-file-sys.h"
#include "bench/smb-bench-share.h"

namespace {

using Str = TAV::CStringT<char>;
// The loops below stop at this size without looking at `info`, so it has to match the big.bin that
// the shared set-up writes.
constexpr uint64_t kBig = zemo::bench::kSmbBig;
constexpr int kSmallFiles = zemo::bench::kSmbSmallFiles;

using SmbdSetup = zemo::bench::SmbBenchShare;
// Flushes earlier writes with `sync` on each call, so call it before the timed loop. `Connect`
// calls it a second time, also outside the timing.
SmbdSetup& Setup() { return zemo::bench::SmbShare(); }

// Call only when `sProblem` is empty, since `smbd` may be null otherwise. The URL carries both the
// port and the share, which is why the paths in the rows start at the share's root, as in
// "/big.bin".
bool Connect(TavSmbFileSys& fs, std::string& sErr) {
  SmbdSetup& s = Setup();
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("smb://127.0.0.1:" + std::to_string(s.smbd->Port()) + "/share").c_str();
  coords.conn.m_sUserIdA = s.smbd->User().c_str();
  coords.conn.SetPwd(s.smbd->Password().c_str());
  TavTermErr err;
  Str sE;
  if (!fs.ConnectFS(coords, nullptr, err, sE)) {
    sErr = sE.GetRawString();
    return false;
  }
  return true;
}

// Keeps up to `nDepth` requests outstanding and takes one reply at a time. Connecting is outside
// the timed loop; opening and closing the download are inside it.
void BM_Read_tav(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileSys fs;
  std::string sErr;
  if (!Connect(fs, sErr)) return state.SkipWithError(sErr.c_str());
  // Property 106 serves as the request size in bytes and 107 as the number of requests in flight.
  // Both are read after `Connect`, from the connected file system.
  const uint32_t nUnit = static_cast<uint32_t>(fs.GetInt(QzFsPropId(106)));
  // At least 1, because with a depth of 0 nothing would be requested and `sizes.front()` would be
  // called on an empty queue.
  const size_t nDepth = static_cast<size_t>(std::max(1, fs.GetInt(QzFsPropId(107))));
  std::vector<uint8_t> buf(nUnit);
  for (auto _ : state) {
    TavTermErr err;
    Str sE;
    CFileInfo info;
    if (!fs.OpenDownload("/big.bin", info, err, sE)) return state.SkipWithError(sE.GetRawString());
    uint64_t nAsked = 0, nGot = 0;
    // Sizes of the requests not yet answered, oldest first. Each reply is taken with the size at
    // the front, so replies must be collected in the order of the requests.
    std::deque<uint32_t> sizes;
    while (nGot < kBig) {
      while (nAsked < kBig && sizes.size() < nDepth) {
        // No offset is passed: the file system keeps the position itself, and `nAsked` only tells
        // this loop when to stop asking.
        if (!fs.DownloadBufReq(nUnit, err, sE)) return state.SkipWithError(sE.GetRawString());
        sizes.push_back(nUnit);
        nAsked += nUnit;
      }
      uint32_t nRead = 0;
      if (!fs.DownloadBufResp(buf.data(), sizes.front(), nRead, err, sE))
        return state.SkipWithError(sE.GetRawString());
      sizes.pop_front();
      // Counts bytes received, not requested. With 1 MiB units, for example, 1024 full replies end
      // the loop, and `sizes` is then empty before the download is closed.
      nGot += nRead;
    }
    fs.CloseDownload(true, err, sE);
  }
  state.SetBytesProcessed(state.iterations() * kBig);
}

// Starts one smbclient per iteration, so process start and login count here but not in the tav
// row.
void BM_Read_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(s.SmbClient("get big.bin /dev/null")))
      return state.SkipWithError("smbclient get failed");
  state.SetBytesProcessed(state.iterations() * kBig);
}

// The upload twin of `BM_Read_tav`. A plain counter replaces the queue of sizes, because a reply
// is collected without naming a size.
void BM_Write_tav(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileSys fs;
  std::string sErr;
  if (!Connect(fs, sErr)) return state.SkipWithError(sErr.c_str());
  const uint32_t nUnit = static_cast<uint32_t>(fs.GetInt(QzFsPropId(106)));
  // A depth of 0 would send nothing and then wait for a reply to no request, hence the lower bound
  // of 1.
  const int nDepth = std::max(1, fs.GetInt(QzFsPropId(107)));
  std::vector<uint8_t> data(nUnit, 'p');
  for (auto _ : state) {
    TavTermErr err;
    Str sE;
    CFileInfo info;
    if (!fs.OpenUpload("/put.bin", info, err, sE)) return state.SkipWithError(sE.GetRawString());
    uint64_t nSent = 0, nDone = 0;
    int nOut = 0;
    while (nDone < kBig) {
      while (nOut < nDepth && nSent < kBig) {
        if (!fs.UploadBufReq(data.data(), nUnit, err, sE))
          return state.SkipWithError(sE.GetRawString());
        nSent += nUnit;
        ++nOut;
      }
      if (!fs.UploadBufResp(err, sE)) return state.SkipWithError(sE.GetRawString());
      // `UploadBufResp` reports success but no byte count, so each reply stands for one whole
      // unit. That holds only while every request is `nUnit` long.
      nDone += nUnit;
      --nOut;
    }
    // Closing is timed and checked, so an upload that fails at its end skips the row instead of
    // giving a speed.
    if (!fs.CloseUpload(true, err, sE)) return state.SkipWithError(sE.GetRawString());
  }
  state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_Write_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(s.SmbClient("put " + s.sLocalBig + " put-std.bin")))
      return state.SkipWithError("smbclient put failed");
  state.SetBytesProcessed(state.iterations() * kBig);
}

// Opens, reads and closes the files strictly one by one over a single connection, with no requests
// overlapping between files. This makes the row a measure of the cost per file, not of throughput.
void BM_ReadMany_tav(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileSys fs;
  std::string sErr;
  if (!Connect(fs, sErr)) return state.SkipWithError(sErr.c_str());
  // Each file holds its own index in decimal, at most the 4 bytes of "9999", so one read takes the
  // whole content.
  uint8_t buf[256];
  for (auto _ : state) {
    TavTermErr err;
    Str sE;
    for (int i = 0; i < kSmallFiles; ++i) {
      CFileInfo info;
      std::string sPath = "/many/small-" + std::to_string(i) + ".txt";
      if (!fs.OpenDownload(sPath.c_str(), info, err, sE))
        return state.SkipWithError(sE.GetRawString());
      uint32_t nRead = 0;
      if (!fs.DownloadBuf(buf, sizeof buf, nRead, err, sE))
        return state.SkipWithError(sE.GetRawString());
      fs.CloseDownload(true, err, sE);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

// One smbclient process fetches all the files, so its start and login are spread over 10,000
// items. `prompt OFF` stops `mget` from asking about each file, and `lcd` sends the copies to the
// local folder set aside for them.
void BM_ReadMany_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(s.SmbClient("prompt OFF; lcd " + s.sLocalGot + "; cd many; mget *")))
      return state.SkipWithError("smbclient mget failed");
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_WriteMany_tav(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  TavSmbFileSys fs;
  std::string sErr;
  if (!Connect(fs, sErr)) return state.SkipWithError(sErr.c_str());
  for (auto _ : state) {
    TavTermErr err;
    Str sE;
    for (int i = 0; i < kSmallFiles; ++i) {
      CFileInfo info;
      std::string sPath = "/up/small-" + std::to_string(i) + ".txt";
      std::string sData = std::to_string(i);
      if (!fs.OpenUpload(sPath.c_str(), info, err, sE))
        return state.SkipWithError(sE.GetRawString());
      if (!fs.UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()),
                        static_cast<uint32_t>(sData.size()), err, sE))
        return state.SkipWithError(sE.GetRawString());
      // Every close is checked, so one failed file ends the row and the item count is never set.
      if (!fs.CloseUpload(true, err, sE)) return state.SkipWithError(sE.GetRawString());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

// Writes into up-std/ and not up/, so both rows create new files in an empty folder and neither
// replaces the other's.
void BM_WriteMany_std(benchmark::State& state) {
  SmbdSetup& s = Setup();
  if (!s.sProblem.empty()) return state.SkipWithError(s.sProblem.c_str());
  for (auto _ : state)
    if (!zemo::test::RunToEnd(
            s.SmbClient("prompt OFF; lcd " + s.sLocalMany + "; cd up-std; mput *")))
      return state.SkipWithError("smbclient mput failed");
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

}  // namespace

// Timed by the clock, as the work is shared with smbd and smbclient, whose CPU time is not this
// process's.
BENCHMARK(BM_Read_tav)->Name("smbshare read 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Read_std)->Name("smbshare read 1 GiB/std")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write_tav)->Name("smbshare write 1 GiB/tav")->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write_std)->Name("smbshare write 1 GiB/std")->UseRealTime()->Iterations(3);
// A single iteration already covers 10,000 files. For the upload rows it also means each file is
// created once; a second pass would overwrite existing ones, which is a different task.
BENCHMARK(BM_ReadMany_tav)->Name("smbshare read 10k files/tav")->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReadMany_std)->Name("smbshare read 10k files/std")->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriteMany_tav)->Name("smbshare write 10k files/tav")->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriteMany_std)->Name("smbshare write 10k files/std")->UseRealTime()->Iterations(1);
