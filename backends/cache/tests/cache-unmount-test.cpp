// cache-unmount-test.cpp: the last disconnect of a mounted computer with
// its workers, against the real file server: a step that fails (the
// ".quota" record cannot be saved) is reported, and the unmount still
// completes: the workers are stopped before their owner goes away, and the
// next mount works.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

// Regression: a failed save of the quota record returned before the
// workers were released, and a worker then locked a member of the
// destroyed shared state (a fatal assertion).
TEST_F(CacheWorkers, AQuotaRecordThatCannotBeSavedFailsTheUnmountButStopsTheWorkers) {
  const std::string sData = WorkerPattern(3 * 32768 + 7, 4);
  const std::string sQuotaTmp = m_sCache + ".zemo.cache.quota.tmp";
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/q.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 1, 0, sData)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  // The record is written whole to its temporary name first: a folder
  // there makes the save fail.
  ASSERT_EQ(mkdir(sQuotaTmp.c_str(), 0700), 0);
  m->front.InitFS(false);
  const std::string sErrors = m->Errors();
  EXPECT_NE(sErrors.find("cannot save the quota record"), std::string::npos) << sErrors;
  EXPECT_FALSE(m->data.m_readAhead.IsValid()) << "the read-ahead worker still runs";
  EXPECT_FALSE(m->data.m_writeBehind.IsValid()) << "the write-behind worker still runs";
  EXPECT_EQ(m->data.m_stopThreadIndex, 0);
  m.reset();  // the shared state and its workers go away
  EXPECT_EQ(ReadFile(m_dir.File("alice/q.bin")), sData);
  ASSERT_EQ(rmdir(sQuotaTmp.c_str()), 0);
  auto m2 = Mount();
  ASSERT_TRUE(m2->front.OpenFile(2, "/alice/q.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  ASSERT_TRUE(Read(m2->front, 2, 0, static_cast<uint32_t>(sData.size()), s)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(s, sData));
  ASSERT_TRUE(m2->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
}

}  // namespace
}  // namespace zemo::test
