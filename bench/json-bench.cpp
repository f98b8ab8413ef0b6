// json-bench.cpp: the JSON reader and the document model against
// nlohmann::json.
//
// Records: the text is what the file services send for a large folder
// listing: a 20 MB array of file-information objects, written by
// `CFileInfo::PutJson` from generated records. The system's reader turns it
// into records (the way its callers read listings); nlohmann::json parses
// it into its document. Both start from text in memory.
//
// Documents: a 10 MiB text of mixed objects, arrays, strings, numbers and
// literals is parsed into a `JSON2Document` and into an nlohmann::json
// document, and each document is written back to compact text.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json2.h"
#include "portable/streams/tav-stream.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kTargetBytes = 20 << 20;

CFileInfo MakeRecord(int i) {
  CFileInfo fi;
  fi.sNameA.Format("document-%06d with a longer name.txt", i);
  if (i % 10 == 0) {
    fi.SetFolder();
    fi.sNameA.Format("folder-%06d", i);
  } else {
    fi.SetFile();
    fi.size = 1000LL * i + 17;
    fi.sCheckSumA.Format("%08x%08x%08x%08x", i, i * 7, i * 13, i * 31);
  }
  fi.dwBitAttrs = 0x20 | (i & 3);
  fi.dwAbilities = 0x1F;
  fi.tMod_s = 1700000000u + i;
  fi.tCre_s = 1600000000u + i;
  fi.file_id = 100000000ull + i;
  if (i % 7 == 0) fi.sComment = "caf\xC3\xA9 \"quoted\" / line\nbreak";
  return fi;
}

const CStr& ListingText() {
  static const CStr sText = [] {
    CStr s;
    TavStrStream stream(s);
    TavTermErr err;
    CStr sErr;
    stream.Open(false, err, sErr);
    stream.PutChar('[', err, sErr);
    for (int i = 0; s.GetLength() < kTargetBytes; i++) {
      if (i > 0) stream.PutChar(',', err, sErr);
      MakeRecord(i).PutJson(stream, 0, false, 0, err, sErr);
    }
    stream.PutChar(']', err, sErr);
    return s;
  }();
  return sText;
}

// Reads the whole array into records; false at the first failure.
bool ReadListing(const CStr& sText, std::vector<CFileInfo>& records) {
  CStr sData(sText);
  TavStrStream stream(sData);
  TavTermErr err;
  CStr sErr;
  stream.Open(true, err, sErr);
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(stream, '[', ch, err, sErr)) return false;
  if (ch == ']') return true;
  do {
    records.emplace_back();
    if (!records.back().GetJson(stream, 1, false, err, sErr)) return false;
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
  } while (ch == ',');
  return ch == ']';
}

void BM_ReadListing_tav(benchmark::State& state) {
  const CStr& sText = ListingText();
  for (auto _ : state) {
    std::vector<CFileInfo> records;
    if (!ReadListing(sText, records)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(state.iterations() * sText.GetLength());
}
void BM_ReadListing_std(benchmark::State& state) {
  const CStr& sText = ListingText();
  for (auto _ : state) {
    nlohmann::json doc =
        nlohmann::json::parse(sText.GetRawString(), sText.GetRawString() + sText.GetLength());
    benchmark::DoNotOptimize(doc.size());
  }
  state.SetBytesProcessed(state.iterations() * sText.GetLength());
}
BENCHMARK(BM_ReadListing_tav)->Name("json read 20MB/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadListing_std)->Name("json read 20MB/std")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Documents

constexpr int kDocumentBytes = 10 << 20;

const CStr& DocumentText() {
  static const CStr sText = [] {
    CStr s("[");
    for (int i = 0; s.GetLength() < kDocumentBytes; i++) {
      if (i > 0) s += ",";
      s.AppendFormat(
          "{\"id\":%d,\"name\":\"item %d \\u00e9 with \\\"quotes\\\"\",\"score\":%d.25,"
          "\"ok\":%s,\"none\":null,\"tags\":[\"alpha\",\"beta\",%d],"
          "\"nested\":{\"x\":%d,\"y\":[1,2,3],\"label\":\"n-%d\"}}",
          i, i, i % 1000, i % 2 == 0 ? "true" : "false", i, -i, i);
    }
    s += "]\n";
    return s;
  }();
  return sText;
}

void BM_DocParse_tav(benchmark::State& state) {
  const CStr& sText = DocumentText();
  for (auto _ : state) {
    JSON2Document doc;
    TavTermErr err;
    CStr sErr;
    if (!doc.GetJson(sText, err, sErr)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(static_cast<JSON2Document::CValue*>(doc.m_pRoot));
  }
  state.SetBytesProcessed(state.iterations() * sText.GetLength());
}
void BM_DocParse_std(benchmark::State& state) {
  const CStr& sText = DocumentText();
  for (auto _ : state) {
    nlohmann::json doc =
        nlohmann::json::parse(sText.GetRawString(), sText.GetRawString() + sText.GetLength());
    benchmark::DoNotOptimize(doc.size());
  }
  state.SetBytesProcessed(state.iterations() * sText.GetLength());
}
void BM_DocWrite_tav(benchmark::State& state) {
  const CStr& sText = DocumentText();
  JSON2Document doc;
  TavTermErr err;
  CStr sErr;
  if (!doc.GetJson(sText, err, sErr)) state.SkipWithError("parse failed");
  for (auto _ : state) {
    CStr sOut;
    if (!doc.PutJson(sOut, 0, err, sErr)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(sOut.GetRawString());
  }
  state.SetBytesProcessed(state.iterations() * sText.GetLength());
}
void BM_DocWrite_std(benchmark::State& state) {
  const CStr& sText = DocumentText();
  nlohmann::json doc =
      nlohmann::json::parse(sText.GetRawString(), sText.GetRawString() + sText.GetLength());
  for (auto _ : state) {
    std::string sOut = doc.dump(-1, ' ', true);
    benchmark::DoNotOptimize(sOut.data());
  }
  state.SetBytesProcessed(state.iterations() * sText.GetLength());
}
BENCHMARK(BM_DocParse_tav)->Name("json document parse 10MiB/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocParse_std)->Name("json document parse 10MiB/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocWrite_tav)->Name("json document write 10MiB/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocWrite_std)->Name("json document write 10MiB/std")->Unit(benchmark::kMillisecond);

}  // namespace
