// msort-circular-test.cpp: the stable merge sort and the byte ring buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "portable/core/tav-circular-buffer.h"
#include "portable/core/tav-msort.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

namespace {

// Sorting looks at `nKey` alone, so two items with the same key can be told apart only by `nSeq`.
// A sort that swapped equal items would still give the right keys but show the wrong `nSeq`.
struct CItem {
  int nKey;
  int nSeq;  // insertion order, to see stability
};

// The third argument is the context pointer from the sort parameters, here a call counter.
// Subtracting is fine for the keys used below, which lie in 0..9; keys far apart in sign could
// overflow an int.
int CompareKeys(const void* a, const void* b, void* pCalls) {
  ++*static_cast<int*>(pCalls);
  return static_cast<const CItem*>(a)->nKey - static_cast<const CItem*>(b)->nKey;
}

TEST(MergeSort, StableAgainstStdStableSort) {
  // The fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(17), size_t(1000)}) {
    std::vector<CItem> items;
    // With only ten possible keys, the sizes 17 and 1000 must contain duplicates, and those are
    // what make the stability check meaningful.
    for (size_t i = 0; i < n; i++) items.push_back({int(rng() % 10), int(i)});
    std::vector<CItem> want = items;
    std::stable_sort(want.begin(), want.end(),
                     [](const CItem& a, const CItem& b) { return a.nKey < b.nKey; });
    // The sort works in scratch space supplied by the caller. It is sized here for all n elements
    // and handed over as raw bytes in the last member of `param`.
    std::vector<CItem> tmp(n);
    int nCalls = 0;
    const tav_msort_param param = {sizeof(CItem), CompareKeys, &nCalls,
                                   reinterpret_cast<char*>(tmp.data())};
    tav_msort_with_tmp(&param, items.data(), n);
    for (size_t i = 0; i < n; i++) {
      EXPECT_EQ(items[i].nKey, want[i].nKey) << "n=" << n << " i=" << i;
      EXPECT_EQ(items[i].nSeq, want[i].nSeq) << "n=" << n << " i=" << i << ": order of equals";
    }
    // With fewer than two elements there is nothing to order, so the comparison must not run at
    // all.
    if (n < 2) {
      EXPECT_EQ(nCalls, 0) << "n=" << n;
    }
  }
}

// The sort passes pointers to the array elements, which are string objects and not character
// pointers, hence the casts. The context argument is ignored, so callers can pass nullptr.
int CompareStrings(const void* a, const void* b, void*) {
  return static_cast<const TAV::CStringT<char>*>(a)->Compare(
      *static_cast<const TAV::CStringT<char>*>(b));
}

TEST(MergeSort, ArrayOfStrings) {
  TAV::CTavArray<TAV::CStringT<char>> arr;
  for (const char* psz : {"pear", "apple", "fig", "apple", "date"}) arr.Add(psz);
  TavMergeSortArray(arr, CompareStrings, nullptr);
  std::vector<std::string> got;
  for (size_t i = 0; i < arr.GetCount(); i++) got.push_back(arr[i].GetRawString());
  EXPECT_EQ(got, (std::vector<std::string>{"apple", "apple", "date", "fig", "pear"}));
  // An array that never held an element must pass through the sort unchanged.
  TAV::CTavArray<TAV::CStringT<char>> empty;
  TavMergeSortArray(empty, CompareStrings, nullptr);
  EXPECT_EQ(empty.GetCount(), 0u);
}

std::string ReadAll(TavCircularBuffer& cb, unsigned long n) {
  std::string s(n, '\0');
  // `Read` fills the string first and returns how many bytes it took; the resize then cuts the
  // unused tail. Asking for 100 bytes when 8 are stored gives a string of length 8.
  s.resize(cb.Read(s.data(), n));
  return s;
}

TEST(CircularBuffer, CopyingReadsAndWrites) {
  TavCircularBuffer cb;
  EXPECT_FALSE(cb.Write("a", 1)) << "no storage";
  ASSERT_TRUE(cb.Allocate(8));
  // A write is all or nothing: 9 bytes into 8 free ones store none, as the next check shows.
  EXPECT_FALSE(cb.Write("123456789", 9)) << "more than is free";
  EXPECT_EQ(cb.GetAvailable(), 0u);
  EXPECT_FALSE(cb.Write(nullptr, 1));
  EXPECT_TRUE(cb.Write(nullptr, 0));
  EXPECT_TRUE(cb.Write("abcdef", 6));
  // This leaves "ef" at offsets 4 and 5. The next write puts "gh" at offsets 6 and 7 and "ijkl" at
  // 0 to 3, which fills all 8 bytes.
  EXPECT_EQ(ReadAll(cb, 4), "abcd");
  EXPECT_TRUE(cb.Write("ghijkl", 6)) << "wraps around the end";
  EXPECT_EQ(cb.GetFree(), 0u);
  EXPECT_EQ(ReadAll(cb, 100), "efghijkl") << "a long read takes what is there, in order";
  EXPECT_EQ(cb.GetAvailable(), 0u);
  EXPECT_EQ(ReadAll(cb, 3), "");
  char c;
  EXPECT_EQ(cb.Read(&c, 0), 0u);

  EXPECT_TRUE(cb.Write("xy", 2));
  // Data is put in first, so that the new allocation has something to drop.
  ASSERT_TRUE(cb.Allocate(4));
  EXPECT_EQ(cb.GetAvailable(), 0u) << "allocating drops what the buffer held";
  ASSERT_TRUE(cb.Allocate(0));
  EXPECT_FALSE(cb.Write("z", 1));
}

TEST(CircularBuffer, InPlaceRuns) {
  TavCircularBuffer cb;
  ASSERT_TRUE(cb.Allocate(8));
  // Writing and reading 6 bytes moves both positions to offset 6 of 8 without leaving data. The
  // next write of "abcd" is therefore split, with "ab" at the end of the storage and "cd" at its
  // start.
  ASSERT_TRUE(cb.Write("123456", 6));
  ASSERT_EQ(ReadAll(cb, 6), "123456");
  ASSERT_TRUE(cb.Write("abcd", 4));
  unsigned long n = 99;
  const unsigned char* p = cb.PrepareRead(n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), "ab");
  // Four bytes are unread in total, but a commit is limited to the contiguous run of 2 that
  // `PrepareRead` offered.
  EXPECT_FALSE(cb.CommitRead(3)) << "more than the run offers";
  EXPECT_TRUE(cb.CommitRead(2));
  p = cb.PrepareRead(n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), "cd") << "from the storage's start";

  // The unread "cd" occupies offsets 0 and 1, so the free run goes from offset 2 to the end, 6
  // bytes.
  unsigned char* w = cb.PrepareWrite(n);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(n, 6u);
  EXPECT_FALSE(cb.CommitWrite(7));
  EXPECT_EQ(cb.GetAvailable(), 2u) << "a refused commit changes nothing";
  // The bytes go straight into the buffer's storage and count as data only once `CommitWrite` is
  // called.
  memcpy(w, "XYZ", 3);
  EXPECT_TRUE(cb.CommitWrite(3));
  EXPECT_EQ(ReadAll(cb, 10), "cdXYZ");
  EXPECT_TRUE(cb.CommitWrite(0));
  EXPECT_TRUE(cb.CommitRead(0));

  TavCircularBuffer full;
  ASSERT_TRUE(full.Allocate(2));
  ASSERT_TRUE(full.Write("ab", 2));
  EXPECT_EQ(full.PrepareWrite(n), nullptr);
  EXPECT_EQ(n, 0u);
  TavCircularBuffer none;
  EXPECT_EQ(none.PrepareRead(n), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST(CircularBuffer, Copies) {
  TavCircularBuffer cb;
  ASSERT_TRUE(cb.Allocate(4));
  ASSERT_TRUE(cb.Write("abc", 3));
  ASSERT_EQ(ReadAll(cb, 2), "ab");
  // After reading "ab" the read position is 2, so "d" lands at offset 3 and "e" wraps to offset 0.
  // The copies below thus start from data that is split in two.
  ASSERT_TRUE(cb.Write("de", 2));
  TavCircularBuffer copy(cb);
  EXPECT_EQ(copy.GetAvailable(), 3u);
  EXPECT_EQ(ReadAll(copy, 10), "cde") << "unread data and positions copied";
  EXPECT_EQ(cb.GetAvailable(), 3u) << "the source keeps its data";
  TavCircularBuffer empty;
  copy = empty;
  EXPECT_EQ(copy.GetFree(), 0u) << "a copy of a buffer without storage has none";
  copy = cb;
  // Self-assignment must keep the contents; releasing the old storage before copying would lose
  // "cde".
  copy = copy;
  EXPECT_EQ(ReadAll(copy, 10), "cde");
}

}  // namespace
