// cache-open-fuzz.cpp: fuzzes the cache's open path over a cache folder
// whose files come from the input: the first front's connect, which brings
// the folder to the present layout (cache-layout.cpp), reads the ".quota"
// record and walks the folder for tables with unsent blocks to send them
// (the recovery walk), then the unmount.
//
// Set-up (once): a temporary folder holding the local file system's profile
// folder and "remote", the folder the cache's remote (the local file
// system) serves, with "x.bin" and "sub/z.bin" (put back before each
// input).
// Input: up to eight files, each a name picked from the cache's own forms
// (data files, ".table" files of both layouts, ".tmp" files, slice files,
// kept copies, ".quota") and bytes of any length; they are written into the
// cache folder, which is emptied before each input.
//
// Checks besides the sanitizers (violations trap): the front connects or
// fails with a text; no descriptor stays open after the unmount; nothing
// outside the cache folder, its ".quota" record and "remote"
// changes. With ZEMO_FUZZ_SHOW set, the cache's error list, the remote
// "x.bin" and the cache folder's names are written to the error output
// after each input.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "fuzz/fuzz-files.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-file-sys.h"
#include "backends/cache/cache-local-fs.h"
#include "backends/local/local-fs-registry.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

using namespace zemo_fuzz;

const char* const kNames[] = {
    "x.bin",          "x.bin.table",        "x.bin.table.table", "x.bin%2Etable",
    "x.bin%2Etable.table", "x.bin.tmp",     "x.bin.tmp.table",   "x.bin/0",
    "x.bin/1",        "x.bin/2.tmp",        "sub/z.bin",         "sub/z.bin.table",
    "sub.table/q",    "sub.table.table",    "y.table",           "y.table.table",
    "x.bin.unreadable-5", "x.bin.conflict-1", "new.bin",         "new.bin.table",
};

// Three folders deep, as the disk cleanup wants the cache folder.
std::string CacheFolder() { return File("cache/mac1/c.zemo.cache"); }
std::string QuotaFile() { return "cache/mac1/c.zemo.cache.quota"; }

void SetUpOnce() {
  char achTemplate[] = "/tmp/cache-open-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sTop = achTemplate;
  TavTermErr err;
  CStr sErr;
  Check(QzLocalFileSysInit(CStr(File("profile").c_str()), nullptr, err, sErr));
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_sTop, ec);
  });
}

void RestoreRemote() {
  std::error_code ec;
  fs::remove_all(File("remote"), ec);
  Check(mkdir(File("remote").c_str(), 0755) == 0);
  Check(mkdir(File("remote/sub").c_str(), 0755) == 0);
  WriteFile("remote/x.bin", "remote x");
  WriteFile("remote/sub/z.bin", "remote z");
  // The time the seeds' tables record, so that their unsent blocks are sent
  // rather than kept as conflict copies.
  const struct timeval tv[2] = {{1700000000, 0}, {1700000000, 0}};
  Check(utimes(File("remote/x.bin").c_str(), tv) == 0);
  Check(utimes(File("remote/sub/z.bin").c_str(), tv) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bReady = (SetUpOnce(), true);
  (void)bReady;
  if (nSize > 1 << 18) return 0;
  RestoreRemote();
  std::error_code ec;
  fs::remove_all(CacheFolder(), ec);
  fs::remove(File(QuotaFile()), ec);
  fs::create_directories(CacheFolder(), ec);
  Check(fs::is_directory(CacheFolder(), ec));
  FuzzedDataProvider in(pData, nSize);
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
    const std::string sName = kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
    const std::string sBytes = in.ConsumeRandomLengthString(1 << 16);
    const fs::path path = fs::path(CacheFolder()) / sName;
    fs::create_directories(path.parent_path(), ec);
    if (fs::is_directory(path, ec)) continue;
    if (in.ConsumeBool() && sName.find('/') == std::string::npos) {
      WriteFile(QuotaFile(), sBytes);
      continue;
    }
    WriteFile(fs::relative(path, g_sTop).string(), sBytes);
  }
  const std::set<std::string> top = Listing(g_sTop);
  const int nFdsBefore = CountEntries("/proc/self/fd");
  {
    std::unique_ptr<QzFileSys> remote;
    TavTermErr err;
    CStr sErr;
    Check(ZmConnectLocalFS(CStr(("file://" + File("remote")).c_str()), remote, err, sErr));
    CCacheFileSysData data;
    {
      CCacheFileSys front;
      front.InitCacheFileSys(data, remote.get(), nullptr, nullptr, CStr(File("cache/mac1/c").c_str()), 0, 0,
                             nullptr);
      QzFolderCoords coords;
      if (!front.ConnectFS(coords, nullptr, err, sErr)) Check(!sErr.IsEmpty());
    }
    if (std::getenv("ZEMO_FUZZ_SHOW") != nullptr) {
      TAV::CTavArray<SCacheError> errors;
      data.getErrors(errors);
      for (int i = 0; i < errors.GetSize(); ++i)
        fprintf(stderr, "cache error: %s\n", errors[i].text.GetRawString());
    }
    remote.reset();
  }
  if (std::getenv("ZEMO_FUZZ_SHOW") != nullptr)
  {
    fprintf(stderr, "remote x.bin: %s\n", Slurp(File("remote/x.bin")).c_str());
    for (const std::string& sName : Listing(CacheFolder())) fprintf(stderr, "  %s\n", sName.c_str());
  }
  Check(CountEntries("/proc/self/fd") == nFdsBefore);
  Check(Listing(g_sTop) == top);
  return 0;
}
