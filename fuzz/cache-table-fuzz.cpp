// cache-table-fuzz.cpp: fuzzes the cache's ".table" reader and the disk
// walk of the cache cleanup over a cache folder whose table and data files
// come from the input.
//
// Input: the first bytes choose the data of the cached file "x.bin" (a
// single data file, a slice folder of up to three slice files, or none)
// and their lengths, which need not be whole blocks; the rest is the
// table "x.bin.table".
//
// Each input:
//  1. the table is read as the cache reads it (`CCacheFileData::GetTic`).
//     A record that reads is written again (`PutTic`): that record must
//     read back and write the very same bytes, and the block queries must
//     hold (the first run of dirty blocks is of dirty, valid blocks and
//     there is one exactly when the dirty count is not 0);
//  2. the cache folder is cleaned up with every removable piece allowed to
//     go (`cacheCleanupOnDisk`, forced). A table that does not read is
//     never removed: afterwards it and the data are kept aside as
//     "x.bin.unreadable-<seconds>" with their bytes unchanged (or stay
//     where they were). A table that lists unsent blocks keeps its single
//     data file.
// Violations trap; the sanitizers catch the rest.
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "backends/cache/cache-cleanup.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

std::string g_sTop;  // the temporary folder; the cache folder is below it

std::string CacheFolder() { return g_sTop + "/c.zemo.cache"; }
std::string Item(const std::string& sName) { return CacheFolder() + "/alice/" + sName; }

void WriteFile(const std::string& sPath, const std::string& sText) {
  std::ofstream out(sPath, std::ios::binary);
  out << sText;
}

std::string Slurp(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file below `sFolder` by its path relative to it, with its bytes.
std::map<std::string, std::string> Files(const std::string& sFolder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(sFolder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec))
      files[fs::relative(it->path(), sFolder, ec).string()] = Slurp(it->path().string());
  }
  return files;
}

void SetUpOnce() {
  char achTemplate[] = "/tmp/cache-table-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sTop = achTemplate;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_sTop, ec);
  });
}

std::string Bytes(size_t nLength, uint8_t nSeed) {
  std::string s(nLength, '\0');
  for (size_t i = 0; i < nLength; ++i) s[i] = static_cast<char>(nSeed + i * 7);
  return s;
}

struct CRead {
  bool bOk = false;
  bool bDirty = false;
};

// Step 1: the reader and its round trip.
CRead ReadTable(const std::string& sTable) {
  CRead r;
  CCacheFileData table(nullptr, nullptr);
  TavMemReadStream in(reinterpret_cast<const unsigned char*>(sTable.data()), sTable.size());
  TavTermErr err;
  CStr sErr;
  if (!in.Open(true, err, sErr)) return r;
  r.bOk = table.GetTic(in, err, sErr);
  if (!r.bOk) return r;
  r.bDirty = table.countDirtyBlocks() > 0;

  CStr sOut;
  TavStrStream out(sOut);
  Check(out.Open(false, err, sErr));
  Check(table.PutTic(out, err, sErr));
  CCacheFileData again(nullptr, nullptr);
  TavMemReadStream in2(reinterpret_cast<const unsigned char*>(sOut.GetRawString()),
                       static_cast<uint64_t>(sOut.GetLength()));
  Check(in2.Open(true, err, sErr));
  Check(again.GetTic(in2, err, sErr));
  CStr sOut2;
  TavStrStream out2(sOut2);
  Check(out2.Open(false, err, sErr));
  Check(again.PutTic(out2, err, sErr));
  Check(sOut == sOut2);

  // The first run of dirty blocks: dirty and valid blocks, one exactly
  // when some block is dirty, with a clean block before it.
  int64_t nStart = 0, nCount = 0;
  table.enumNextDirty(nStart, nCount);
  Check((nCount > 0) == (table.countDirtyBlocks() > 0));
  Check(nCount >= 0 && static_cast<uint64_t>(nCount) <= table.countDirtyBlocks());
  if (nCount > 0) {
    Check(nStart >= 0 && (nStart == 0 || !table.isBlockDirty(static_cast<uint64_t>(nStart - 1))));
    for (int64_t b = nStart; b < nStart + nCount; ++b) {
      Check(table.isBlockDirty(static_cast<uint64_t>(b)));
      Check(table.isBlockValid(static_cast<uint64_t>(b)));
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const bool bReady = (SetUpOnce(), true);
  (void)bReady;
  if (nSize > 1 << 16) return 0;
  FuzzedDataProvider in(pData, nSize);
  const uint8_t nLayout = in.ConsumeIntegralInRange<uint8_t>(0, 2);
  struct {
    uint16_t nStart;
    uint32_t nLength;
  } slices[3] = {};
  const int nSlices = in.ConsumeIntegralInRange<int>(1, 3);
  for (auto& s : slices) {
    s.nStart = in.ConsumeIntegral<uint16_t>();
    s.nLength = in.ConsumeIntegralInRange<uint32_t>(0, 3 * 32768 + 100);
  }
  const std::string sTable = in.ConsumeRemainingBytesAsString();

  std::error_code ec;
  fs::remove_all(CacheFolder(), ec);
  fs::remove(CacheFolder() + ".quota", ec);
  Check(fs::create_directories(CacheFolder() + "/alice", ec));
  const std::string sData = Item("x.bin");
  if (nLayout == 0) {
    WriteFile(sData, Bytes(slices[0].nLength, 1));
  } else if (nLayout == 1) {
    Check(mkdir(sData.c_str(), 0700) == 0);
    for (int i = 0; i < nSlices; ++i)
      WriteFile(sData + "/slice_" + std::to_string(slices[i].nStart) + ".dat",
                Bytes(slices[i].nLength, static_cast<uint8_t>(i + 2)));
  }
  WriteFile(sData + ".table", sTable);

  const CRead r = ReadTable(sTable);
  const std::map<std::string, std::string> before = Files(CacheFolder() + "/alice");

  {
    CCacheFileSysData d;
    d.m_localCachePath = CStr(CacheFolder().c_str());
    d.m_quota = CCacheFileSysData::kQuotaMax;
    d.m_stopThreadIndex = 1;
    d.m_diskCleanupForced = true;
    bool bStop = false;
    TavTermErr err;
    CStr sErr;
    cacheCleanupOnDisk(d, false, bStop, err, sErr);
    d.m_stopThreadIndex = 0;
  }

  const std::map<std::string, std::string> after = Files(CacheFolder() + "/alice");
  if (!r.bOk) {
    // Kept aside whole, or left where it was.
    std::string sAside;
    for (const auto& [sName, sBytes] : after) {
      if (sName.rfind("x.bin.unreadable-", 0) == 0 && sName.size() > 6 &&
          sName.compare(sName.size() - 6, 6, ".table") == 0)
        sAside = sName.substr(0, sName.size() - 6);
    }
    if (sAside.empty()) {
      Check(after == before);
    } else {
      Check(after.at(sAside + ".table") == sTable);
      for (const auto& [sName, sBytes] : before) {
        if (sName == "x.bin.table") continue;
        Check(sName.rfind("x.bin", 0) == 0);
        const auto it = after.find(sAside + sName.substr(5));
        Check(it != after.end() && it->second == sBytes);
      }
    }
  } else if (r.bDirty && nLayout == 0) {
    const auto it = after.find("x.bin");
    Check(it != after.end() && it->second == before.at("x.bin"));
  }
  return 0;
}
