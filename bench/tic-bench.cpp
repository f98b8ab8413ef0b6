// tic-bench.cpp: the Tic encoding of the file information record, written
// and read 100,000 records at a time through a string stream.
//
// The records look like a folder listing: a name, times, a size, the kind
// flags and an attribute word, the other texts empty. The counters give
// the bytes of Tic text (MB/s) and the records (records/s) per second.
// There is no standard-library counterpart, so the cases are not pairs.
#include <benchmark/benchmark.h>

#include <vector>

#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kRecords = 100000;

std::vector<CFileInfo> MakeRecords() {
  std::vector<CFileInfo> records(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    CFileInfo& fi = records[i];
    fi.sNameA.Format("document-%06d.txt", i);
    fi.SetFile();
    fi.dwBitAttrs = QzAttr_UnixBits | 0644;
    fi.tCre_s = 1600000000u + static_cast<uint32_t>(i);
    fi.tMod_s = 1700000000u + static_cast<uint32_t>(i) * 7;
    fi.size = int64_t{i} * 4099;
    fi.file_id = 0x100000000ull + static_cast<uint64_t>(i);
  }
  return records;
}

CStr Encode(const std::vector<CFileInfo>& records) {
  CStr sText;
  TavStrStream stream(sText);
  TavTermErr err;
  CStr sMsg;
  stream.Open(false, err, sMsg);
  for (const CFileInfo& fi : records) fi.PutTic(stream, err, sMsg);
  return sText;
}

void BM_TicEncode(benchmark::State& state) {
  const std::vector<CFileInfo> records = MakeRecords();
  const int nBytes = Encode(records).GetLength();
  for (auto _ : state) {
    CStr sText = Encode(records);
    benchmark::DoNotOptimize(sText.GetRawString());
  }
  state.SetBytesProcessed(state.iterations() * nBytes);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TicEncode)->Name("tic encode 100k file records")->Unit(benchmark::kMillisecond);

void BM_TicDecode(benchmark::State& state) {
  CStr sText = Encode(MakeRecords());
  for (auto _ : state) {
    TavStrStream stream(sText);
    TavTermErr err;
    CStr sMsg;
    stream.Open(true, err, sMsg);
    CFileInfo fi;
    int nRead = 0;
    while (nRead < kRecords && fi.GetTic(stream, err, sMsg)) ++nRead;
    if (nRead != kRecords) state.SkipWithError(sMsg.GetRawString());
    benchmark::DoNotOptimize(fi.size);
  }
  state.SetBytesProcessed(state.iterations() * sText.GetLength());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TicDecode)->Name("tic decode 100k file records")->Unit(benchmark::kMillisecond);

}  // namespace
