// cache-open-fuzz.cpp: fuzzes the cache's open path over a cache folder
// whose files come from the input: the first front's connect, which brings
// the folder to the present layout (cache-layout.cpp), reads the ".quota"
// record and walks the folder for tables with unsent blocks to send them
// (the recovery walk), then the unmount.
//
// Set-up (once): a temporary folder holding the local file system's profile
// folder and "remote", the folder the cache's remote (the local file
// system) serves as its top, with "x.bin", "sub/z.bin" and "x.bin.table"
// of 8 bytes each (put back before each input).
// Input: up to eight files, each a name picked from the cache's own forms
// (data files, ".table" files of both layouts, ".tmp" files, slice files,
// kept copies, ".quota") and bytes of any length; they are written into the
// cache folder, which is emptied before each input.
//
// Checks besides the sanitizers (violations trap): the front connects or
// fails with a text; no descriptor stays open after the unmount; nothing
// outside the cache folder, its ".quota" record and "remote" changes; the
// bytes of a ".table" file the cache cannot read (it may list unsent
// blocks) are still in the cache folder afterwards. With ZEMO_FUZZ_SHOW
// set, the cache's error list, the remote files (a sent block changes
// them) and the cache folder's names are written to the error output after
// each input.
//
// Seeds: `ZEMO_FUZZ_MAKE_SEEDS=fuzz/seeds/cache-open-fuzz cache-open-fuzz`
// writes them (see MakeSeeds) and ends.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-file-sys.h"
#include "backends/cache/cache-local-fs.h"
#include "backends/local/local-fs-registry.h"
#include "fuzz/fuzz-files.h"
#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

using namespace zemo_fuzz;

const char* const kNames[] = {
    "x.bin",
    "x.bin.table",
    "x.bin.table.table",
    "x.bin%2Etable",
    "x.bin%2Etable.table",
    "x.bin.tmp",
    "x.bin.tmp.table",
    "x.bin/slice_0.dat",
    "x.bin/slice_1.dat",
    "x.bin/slice_2.dat",
    "sub/z.bin",
    "sub/z.bin.table",
    "sub.table/q",
    "sub.table.table",
    "y.table",
    "y.table.table",
    "x.bin.unreadable-5",
    "x.bin.conflict-1",
    "new.bin",
    "new.bin.table",
    "x.bin.table.tmp",
    "sub.table/q.table",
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

// The remote files, all of this time and size, so that the unsent blocks
// of a table recording both are sent rather than kept as conflict copies.
constexpr uint32_t kRemoteTime = 1700000000;
const char* const kRemoteFiles[] = {"x.bin", "sub/z.bin", "x.bin.table"};
constexpr size_t kRemoteSize = 8;

void RestoreRemote() {
  std::error_code ec;
  fs::remove_all(File("remote"), ec);
  Check(mkdir(File("remote").c_str(), 0755) == 0);
  Check(mkdir(File("remote/sub").c_str(), 0755) == 0);
  const struct timeval tv[2] = {{kRemoteTime, 0}, {kRemoteTime, 0}};
  for (const char* pszName : kRemoteFiles) {
    const std::string sName = std::string("remote/") + pszName;
    WriteFile(sName, std::string("remote ") + pszName[0]);
    Check(utimes(File(sName).c_str(), tv) == 0);
  }
}

// The bytes of every file below the cache folder; in `unreadable` those
// of the ".table" files the cache cannot read (not empty ones: they list
// nothing; nor one with a ".table" of its own beside it: the earlier
// layout's data file of a remote "*.table", moved as data).
std::set<std::string> CacheBytes(std::set<std::string>* unreadable) {
  std::set<std::string> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(CacheFolder(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string sBytes = Slurp(it->path().string());
    all.insert(sBytes);
    const std::string sName = it->path().filename().string();
    if (unreadable == nullptr || sBytes.empty() || sName.size() <= 6 ||
        sName.compare(sName.size() - 6, 6, ".table") != 0 ||
        fs::exists(it->path().string() + ".table", ec))
      continue;
    CCacheFileData table(nullptr, nullptr);
    TavMemReadStream stream(reinterpret_cast<const unsigned char*>(sBytes.data()), sBytes.size());
    TavTermErr err;
    CStr sErr;
    if (!stream.Open(true, err, sErr) || !table.GetTic(stream, err, sErr))
      unreadable->insert(sBytes);
  }
  return all;
}

// The seeds, written by the cache's own fixtures' rules (FORMAT.md and the
// layout tests): `ZEMO_FUZZ_MAKE_SEEDS=<folder>` writes them there and ends.
struct SSeedFile {
  std::string sName;  // one of kNames
  std::string sBytes;
  bool bQuota = false;  // written as the ".quota" record instead
};

// The ".table" record of a cached file of `nLocal` bytes with the valid
// and unsent blocks of the masks, of the server's version of time `t` and
// size `nRemote`; `sSlices` is the "e" tag's value.
std::string Table(uint64_t nLocal, uint32_t t, unsigned nValid, unsigned nUnsent, uint64_t nRemote,
                  const std::string& sSlices = "{=0|}") {
  auto bits = [](unsigned n) {
    char s[8];
    snprintf(s, sizeof s, "\\%02X", n & 0xFF);
    return std::string("!1<") + s + ">";
  };
  std::string s = "[a=" + std::to_string(nLocal) + "|b=" + std::to_string(t) + "|c" + bits(nValid) +
                  "g!1<\\00>d=" + std::to_string(t) + "|e" + sSlices;
  if (nUnsent != 0) s += "h" + bits(nUnsent);
  return s + "i=" + std::to_string(nRemote) + "|]";
}

// One block of the data file or a slice file: `sText`, then zeros.
std::string Block(const std::string& sText) {
  std::string s = sText;
  s.resize(32768, '\0');
  return s;
}

// The input that writes `files` in that order (FuzzedDataProvider takes
// the strings from the front, each ended by a backslash and another byte,
// a backslash of the bytes doubled, and the name and the quota choice of
// each file from the back).
std::string Encode(const std::vector<SSeedFile>& files) {
  std::string sFront, sBack;
  for (const SSeedFile& f : files) {
    size_t n = 0;
    while (kNames[n] != f.sName) ++n;
    for (char c : f.sBytes) sFront += c == '\\' ? std::string("\\\\") : std::string(1, c);
    sFront += "\\x";
    sBack.insert(sBack.begin(), static_cast<char>(n));
    sBack.insert(sBack.begin(), static_cast<char>(f.bQuota ? 1 : 0));
  }
  return sFront + sBack;
}

void MakeSeeds(const std::string& sFolder) {
  const uint32_t t = kRemoteTime;
  const uint64_t n = kRemoteSize;
  const std::string sSlices =
      "{=2|[a=0|b=1|e=" + std::to_string(t) + "|]|[a=2|b=1|e=" + std::to_string(t) + "|]|}";
  const struct {
    const char* pszName;
    std::vector<SSeedFile> files;
  } kSeeds[] = {
      // One unsent block, sent at the connect.
      {"present-unsent", {{"x.bin", Block("local x!")}, {"x.bin.table", Table(8, t, 1, 1, n)}}},
      // A file grown to two blocks, the second unsent, the first clean.
      {"grown-unsent",
       {{"x.bin", Block("remote x") + Block("grown")}, {"x.bin.table", Table(40000, t, 3, 2, n)}}},
      // The server's file changed since: a conflict copy.
      {"conflict", {{"x.bin", Block("local x!")}, {"x.bin.table", Table(8, t + 5, 1, 1, n)}}},
      // Slice files, an unsent block in the second.
      {"slices",
       {{"x.bin/slice_0.dat", Block("remote x")},
        {"x.bin/slice_2.dat", Block("slice two")},
        {"x.bin.table", Table(2 * 32768 + 10, t, 5, 4, n, sSlices)}}},
      // A file in a folder, and a quota record.
      {"sub-and-quota",
       {{"sub/z.bin", Block("zzzz")},
        {"sub/z.bin.table", Table(4, t, 1, 1, n)},
        {"x.bin", "[b=100000000|c=1700000000|]", true}}},
      // The remote "x.bin.table" in the present layout.
      {"present-escaped",
       {{"x.bin%2Etable", Block("local t!")}, {"x.bin%2Etable.table", Table(8, t, 1, 1, n)}}},
      // The same in the earlier layout: moved to its present name and sent.
      {"old-layout",
       {{"x.bin.table", Block("local t!")}, {"x.bin.table.table", Table(8, t, 1, 1, n)}}},
      // The earlier layout where the old name is also the table of "x.bin":
      // that item is kept aside, "x.bin" sent.
      {"old-layout-shared",
       {{"x.bin", Block("local x!")},
        {"x.bin.table", Table(8, t, 1, 1, n)},
        {"x.bin.table.table", Table(8, t, 1, 1, n)}}},
      // A folder of the earlier layout, and unsent blocks of a file the
      // server no longer has (kept for the next mount).
      {"old-folder",
       {{"sub.table/q", Block("q")},
        {"sub.table/q.table", Table(1, t, 1, 1, 1)},
        {"sub.table.table", Table(0, t, 0, 0, 0)},
        {"new.bin", Block("new")},
        {"new.bin.table", Table(3, t, 1, 1, 3)}}},
      // A table that does not read: kept aside with its data.
      {"bad-table", {{"x.bin", Block("local x!")}, {"x.bin.table", "[a=8|b="}}},
      // The data file moved aside while it became slice 0, and a spare table.
      {"moved-aside",
       {{"x.bin.tmp", Block("local x!")},
        {"x.bin.table", Table(8, t, 1, 1, n)},
        {"x.bin.table.tmp", Table(8, t, 1, 0, n)}}},
  };
  std::error_code ec;
  fs::create_directories(sFolder, ec);
  for (const auto& seed : kSeeds) {
    std::ofstream out(sFolder + "/" + seed.pszName, std::ios::binary);
    out << Encode(seed.files);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* pszFolder = std::getenv("ZEMO_FUZZ_MAKE_SEEDS")) {
    MakeSeeds(pszFolder);
    std::exit(0);
  }
  return 0;
}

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
    const std::string sBytes = in.ConsumeRandomLengthString(1 << 17);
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
  std::set<std::string> unreadable;
  CacheBytes(&unreadable);
  const int nFdsBefore = CountEntries("/proc/self/fd");
  {
    std::unique_ptr<QzFileSys> remote;
    TavTermErr err;
    CStr sErr;
    Check(ZmConnectLocalFS(CStr(("file://" + File("remote/")).c_str()), remote, err, sErr));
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
    for (const char* pszName : kRemoteFiles) {
      const std::string sBytes = Slurp(File(std::string("remote/") + pszName));
      fprintf(stderr, "remote %s: %zu bytes, \"%s\"\n", pszName, sBytes.size(),
              sBytes.substr(0, 16).c_str());
    }
    for (const std::string& sName : Listing(CacheFolder())) fprintf(stderr, "  %s\n", sName.c_str());
  }
  Check(CountEntries("/proc/self/fd") == nFdsBefore);
  Check(Listing(g_sTop) == top);
  // A table the cache cannot read may list unsent blocks: its bytes stay
  // in the cache folder (in place, kept aside or moved to a present name).
  const std::set<std::string> after = CacheBytes(nullptr);
  for (const std::string& sBytes : unreadable) Check(after.count(sBytes) == 1);
  return 0;
}
