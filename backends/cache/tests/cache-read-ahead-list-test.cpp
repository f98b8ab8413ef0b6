// cache-read-ahead-list-test.cpp: the read-ahead queue and its indexes:
// service order across levels, one path's requests in queue order across
// levels (and removal while walking them), insertion after a position,
// the open and close indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/cache/cache-read-ahead.h"

namespace zemo::test {
namespace {

using Pos = CIRALList::CIRALPos;

std::unique_ptr<SReadAhead> Req(SReadAhead::EKind kind, const char* path, uint64_t id) {
  auto r = std::make_unique<SReadAhead>(kind);
  r->m_path = path;
  r->m_id = id;
  return r;
}

std::vector<uint64_t> QueueOrder(CIRALList& q) {
  std::vector<uint64_t> ids;
  for (Pos p = q.GetHeadPosition(); p.valid;) ids.push_back(q.GetNext(p)->m_id);
  return ids;
}

std::vector<uint64_t> PathOrder(CIRALList& q, const char* path) {
  std::vector<uint64_t> ids;
  for (Pos p = q.GetIndexHeadPosition(path); p.valid;) ids.push_back(q.GetIndexNext(path, p)->m_id);
  return ids;
}

TEST(ReadAheadList, LevelsAreServedInOrderAndEachPathIsIndexedInQueueOrder) {
  CIRALList q;
  q.addReadAheadTail(Req(SReadAhead::kBlocks, "/a", 1), -2);
  q.addReadAheadTail(Req(SReadAhead::kBlocks, "/b", 2), 0);
  q.addReadAheadTail(Req(SReadAhead::kBlocks, "/a", 3), 0);
  q.addReadAheadTail(Req(SReadAhead::kBlocks, "/a", 4), -3);
  Pos head;
  head.priority = 0;
  q.addReadAhead(Req(SReadAhead::kListDir, "/a", 5), head);  // no position: head of level 0
  EXPECT_EQ(QueueOrder(q), (std::vector<uint64_t>{5, 2, 3, 1, 4}));
  EXPECT_EQ(PathOrder(q, "/a"), (std::vector<uint64_t>{5, 3, 1, 4}));
  EXPECT_EQ(PathOrder(q, "/b"), (std::vector<uint64_t>{2}));
  EXPECT_TRUE(PathOrder(q, "/A").empty()) << "paths are compared byte for byte";
  EXPECT_EQ(q.countNotSendReadAhead(), 5u);

  // Every request of "/a" removed while walking them: "/b" is left whole.
  for (Pos p = q.GetIndexHeadPosition("/a"); p.valid;) {
    const Pos cur = p;
    q.GetIndexNext("/a", p);
    q.removeReadAheadWithData(cur);
  }
  EXPECT_EQ(QueueOrder(q), (std::vector<uint64_t>{2}));
  EXPECT_FALSE(q.GetIndexHeadPosition("/a").valid);
  EXPECT_EQ(q.countNotSendReadAhead(), 1u);
}

TEST(ReadAheadList, RemovingAPathsLastRequestAtALevelMovesItsIndexOnToTheNextLevel) {
  CIRALList q;
  const Pos p0 = q.addReadAheadTail(Req(SReadAhead::kBlocks, "/f", 1), 0);
  q.addReadAheadTail(Req(SReadAhead::kBlocks, "/g", 2), -1);
  q.addReadAheadTail(Req(SReadAhead::kBlocks, "/f", 3), -2);
  q.removeReadAheadWithData(p0);
  const Pos p = q.GetIndexHeadPosition("/f");
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.priority, 2);
  EXPECT_EQ(PathOrder(q, "/f"), (std::vector<uint64_t>{3}));
}

TEST(ReadAheadList, InsertionAfterAPositionKeepsBothOrders) {
  struct Case {
    const char* label;
    const char* path;  // of the new request; the position holds "/f"
    std::vector<uint64_t> queue;
  };
  const Case cases[] = {
      {"the same path: right after the position", "/f", {1, 9, 2, 3}},
      {"another path: at the head of the level", "/g", {9, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    CIRALList q;
    const Pos p1 = q.addReadAheadTail(Req(SReadAhead::kBlocks, "/f", 1), -1);
    q.addReadAheadTail(Req(SReadAhead::kBlocks, "/x", 2), -1);
    q.addReadAheadTail(Req(SReadAhead::kBlocks, "/f", 3), -1);
    q.addReadAhead(Req(SReadAhead::kBlocks, c.path, 9), p1);
    EXPECT_EQ(QueueOrder(q), c.queue) << c.label;
    const std::vector<uint64_t> f = PathOrder(q, "/f");
    EXPECT_EQ(f, (std::string(c.path) == "/f" ? std::vector<uint64_t>{1, 9, 3}
                                              : std::vector<uint64_t>{1, 3}))
        << c.label;
  }
}

TEST(ReadAheadList, OpensAndClosesAreFoundByPath) {
  CIRALList q;
  q.addOpenReadAheadTail(Req(SReadAhead::kOpen, "/f", 1), -2);
  q.addCloseReadAheadTail(Req(SReadAhead::kClose, "/f", 2), -2);
  // The open waits at level 2: found for a caller at level 2 or above it.
  EXPECT_TRUE(q.findOpenFileWithLowerPriority("/f", -2).valid);
  EXPECT_TRUE(q.findOpenFileWithLowerPriority("/f", 0).valid);
  EXPECT_FALSE(q.findOpenFileWithLowerPriority("/f", -3).valid);
  EXPECT_FALSE(q.findOpenFileWithLowerPriority("/g", 0).valid);
  const Pos close = q.findCloseFile("/f");
  ASSERT_TRUE(close.valid);
  EXPECT_EQ((*close.pos)->m_id, 2u);
  // Moved to the head of level 0, the open is still indexed.
  Pos head;
  head.priority = 0;
  q.addOpenReadAhead(q.removeReadAheadWithData(q.findOpenFileWithLowerPriority("/f", 0)), head);
  EXPECT_EQ(q.findOpenFileWithLowerPriority("/f", 0).priority, 0);
  q.removeReadAheadWithData(q.findCloseFile("/f"));
  EXPECT_FALSE(q.findCloseFile("/f").valid);
  CIRALList::Level out;
  q.Reset(out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(q.findOpenFileWithLowerPriority("/f", 0).valid);
}

}  // namespace
}  // namespace zemo::test
