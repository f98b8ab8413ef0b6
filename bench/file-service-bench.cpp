// file-service-bench.cpp: block downloads and uploads of 1 GiB through
// the file service's JSON methods (Base64 blocks inside JSON-RPC texts),
// beside their floor: the same 4 MiB blocks read and written as raw bytes
// through the same file system, with no JSON at all. The service is
// called in-process through its envelope (`Call`), so the time is the
// JSON, Base64 and service work alone; the web interface's TLS and HTTP
// come on top of both. Aim: within 1.5x of the floor (std/tav >= 0.67).
//
// Cases:
//  - "file service download 1 GiB": OpenDownload, DownloadBuf of 4 MiB
//    until the end, CloseDownload; floor: OpenDownload, DownloadBuf into a
//    raw buffer, CloseDownload on the file system itself;
//  - "file service upload 1 GiB": OpenUpload, UploadBuf of 4 MiB blocks
//    whose JSON text is made outside the timing, CloseUpload; floor: the
//    file system's OpenUpload, UploadBuf, CloseUpload of the same bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "bench/bench-peers.h"
#include "fileservices/qz-file-service.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-utils.h"
#include "portable/crypto/tav-crypto-hooks.h"
#include "portable/crypto/tav-encode.h"

namespace {

using CStr = TAV::CStringT<char>;
constexpr int64_t kSize = int64_t{1} << 30;
constexpr int kBlock = 4 << 20;

CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

struct CSetup {
  CSetup() {
    TavCryptoInstallHooks();
    dir.Make("zemo-file-service-bench");
    TavTermErr err;
    CStr sErr;
    QzLocalFileSysInit(C(dir.Path()), nullptr, err, sErr);
    zemo::bench::MakeSparseFile(dir.Path() + "/big.bin", kSize);
    zemo::bench::FillPageCache(dir.Path() + "/big.bin");
  }
  zemo::bench::CTempDir dir;
};

CSetup& Setup() {
  static CSetup s;
  return s;
}

bool CallOk(QzFileService& svc, const std::string& sReq, CStr& sResp) {
  int32_t nCode = 0;
  TavTermErr err;
  CStr sErr;
  sResp.Empty();
  return svc.Call(C(sReq), sResp, nCode, err, sErr) && nCode == 0;
}

std::string Handle(QzFileService& svc, const std::string& sFolder) {
  CStr sResp;
  CallOk(svc,
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ConnectFS\",\"params\":{\"folder_coords\":"
         "{\"conn\":{\"sUrlA\":\"file://" +
             sFolder + "\"}}}}",
         sResp);
  const std::string s(sResp.GetRawString(), sResp.GetLength());
  const size_t n = s.find("\"filesys_handle\":\"");
  return n == std::string::npos ? std::string() : s.substr(n + 18, 32);
}

void BM_Download_tav(benchmark::State& state) {
  CSetup& s = Setup();
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  const std::string sH = Handle(svc, s.dir.Path());
  const std::string sBlock =
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"DownloadBuf\",\"params\":"
      "{\"filesys_handle\":\"" +
      sH + "\",\"size\":" + std::to_string(kBlock) + "}}";
  for (auto _ : state) {
    CStr sResp;
    CallOk(svc,
           "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"OpenDownload\",\"params\":"
           "{\"filesys_handle\":\"" +
               sH + "\",\"path\":\"/big.bin\"}}",
           sResp);
    for (int64_t n = 0; n < kSize; n += kBlock) {
      if (!CallOk(svc, sBlock, sResp)) state.SkipWithError("DownloadBuf failed");
    }
    CallOk(svc,
           "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"CloseDownload\",\"params\":"
           "{\"filesys_handle\":\"" +
               sH + "\",\"commit\":true}}",
           sResp);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Download_std(benchmark::State& state) {
  CSetup& s = Setup();
  TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("file://"));
  QzFolderCoords fc;
  fc.conn.m_sUrlA = C("file://" + s.dir.Path());
  TavTermErr err;
  CStr sErr;
  QzExpandConnectFS(pFs, fc, nullptr, err, sErr);
  std::vector<uint8_t> buf(kBlock);
  for (auto _ : state) {
    CFileInfo info;
    pFs->OpenDownload("/big.bin", info, err, sErr);
    for (int64_t n = 0; n < kSize; n += kBlock) {
      uint32_t nRead = 0;
      pFs->DownloadBuf(buf.data(), kBlock, nRead, err, sErr);
    }
    pFs->CloseDownload(true, err, sErr);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Upload_tav(benchmark::State& state) {
  CSetup& s = Setup();
  QzFileService svc("/web-ui/svg/", "master", nullptr);
  const std::string sH = Handle(svc, s.dir.Path());
  std::string sData(kBlock, 'u');
  const CStr sB64 = TavBase64EncodeBinary(sData.data(), kBlock, false);
  const std::string sBlock =
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"UploadBuf\",\"params\":"
      "{\"filesys_handle\":\"" +
      sH + "\",\"buf_size\":" + std::to_string(kBlock) + ",\"buf\":\"" + sB64.GetRawString() +
      "\"}}";
  for (auto _ : state) {
    CStr sResp;
    CallOk(svc,
           "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"OpenUpload\",\"params\":"
           "{\"filesys_handle\":\"" +
               sH + "\",\"path\":\"/up.bin\",\"file_info\":{\"size\":\"" + std::to_string(kSize) +
               "\",\"bIsFile\":true}}}",
           sResp);
    for (int64_t n = 0; n < kSize; n += kBlock) {
      if (!CallOk(svc, sBlock, sResp)) state.SkipWithError("UploadBuf failed");
    }
    CallOk(svc,
           "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"CloseUpload\",\"params\":"
           "{\"filesys_handle\":\"" +
               sH + "\",\"commit\":true}}",
           sResp);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Upload_std(benchmark::State& state) {
  CSetup& s = Setup();
  TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("file://"));
  QzFolderCoords fc;
  fc.conn.m_sUrlA = C("file://" + s.dir.Path());
  TavTermErr err;
  CStr sErr;
  QzExpandConnectFS(pFs, fc, nullptr, err, sErr);
  std::vector<uint8_t> buf(kBlock, 'u');
  for (auto _ : state) {
    CFileInfo info;
    info.size = kSize;
    info.bIsFile = true;
    pFs->OpenUpload("/up-std.bin", info, err, sErr);
    for (int64_t n = 0; n < kSize; n += kBlock) pFs->UploadBuf(buf.data(), kBlock, err, sErr);
    pFs->CloseUpload(true, err, sErr);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(BM_Download_tav)
    ->Name("file service download 1 GiB/tav")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Download_std)
    ->Name("file service download 1 GiB/std")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Upload_tav)
    ->Name("file service upload 1 GiB/tav")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Upload_std)
    ->Name("file service upload 1 GiB/std")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
