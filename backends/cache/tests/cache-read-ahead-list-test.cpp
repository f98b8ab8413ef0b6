// cache-read-ahead-list-test.cpp: the read-ahead queue and its indexes:
// service order across levels, one path's requests in queue order across
// levels (and removal while walking them), insertion after a position,
// the open and close indexes, the predecessors of block reads.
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

std::unique_ptr<SReadAhead> Blocks(const char* path, uint64_t id, uint64_t block, int count) {
  auto r = Req(SReadAhead::kBlocks, path, id);
  r->m_block = block;
  r->m_count = count;
  return r;
}

// Queues a block read at level -nPriority where `findPredecessor` puts it
// (after the read it follows, else at the head) and registers it.
Pos Place(CIRALList& q, std::unique_ptr<SReadAhead> r, int nPriority) {
  Pos where;
  where.priority = -nPriority;
  const TAV::CStringT<char> path = r->m_path;
  const uint64_t block = r->m_block;
  const int count = r->m_count;
  const Pos at = q.addReadAhead(std::move(r), q.findPredecessor(path, block, count, where));
  q.addPredecessor(path, block + static_cast<uint64_t>(count), at);
  return at;
}

TEST(ReadAheadList, APredecessorIsFoundByTheBlockAfterItAtItsLevelOnly) {
  CIRALList q;
  const Pos p = Place(q, Blocks("/f", 1, 10, 10), -1);
  Pos where;
  where.priority = 1;
  const Pos found = q.findPredecessor("/f", 20, 10, where);
  ASSERT_TRUE(found.valid);
  EXPECT_EQ((*found.pos)->m_id, 1u);
  where.priority = 0;
  EXPECT_FALSE(q.findPredecessor("/f", 20, 10, where).valid) << "another level";
  where.priority = 1;
  EXPECT_FALSE(q.findPredecessor("/g", 20, 10, where).valid) << "another path";
  EXPECT_FALSE(q.findPredecessor("/f", 5, 5, where).valid) << "blocks before it";
  // Gone from the queue, it is no longer anybody's predecessor.
  q.removeReadAheadWithData(p);
  EXPECT_FALSE(q.findPredecessor("/f", 20, 10, where).valid);
}

TEST(ReadAheadList, BlockReadsPlacedByTheirPredecessorsAreInReadingOrder) {
  struct Case {
    const char* label;
    std::vector<uint64_t> starts;  // 10-block reads of "/f", in the order of scheduling
    std::vector<uint64_t> queue;   // the ids in queue order (id = position in `starts` + 1)
  };
  const Case cases[] = {
      {"onward", {0, 10, 20}, {1, 2, 3}},
      {"backwards", {20, 10, 0}, {3, 2, 1}},
      {"a gap filled later", {0, 30, 10, 20}, {1, 3, 4, 2}},
      {"between two chains", {100, 0, 110, 50}, {2, 4, 1, 3}},
  };
  for (const Case& c : cases) {
    CIRALList q;
    // Another file's read at the head of the level: a file's first read
    // goes before it, the others behind their predecessors.
    q.addReadAheadTail(Blocks("/other", 99, 0, 10), -1);
    for (size_t i = 0; i < c.starts.size(); i++) {
      Place(q, Blocks("/f", i + 1, c.starts[i], 10), -1);
    }
    EXPECT_EQ(PathOrder(q, "/f"), c.queue) << c.label;
  }
}

TEST(ReadAheadList, ARemovedReadLeavesTheRegistrationOfItsSuccessorAlone) {
  CIRALList q;
  // Two reads ending at block 20 (the later registration holds), one put
  // at the tail without a registration.
  const Pos a = Place(q, Blocks("/f", 1, 10, 10), 0);
  const Pos b = Place(q, Blocks("/f", 2, 15, 5), 0);
  const Pos t = q.addReadAheadTail(Blocks("/f", 3, 40, 10), 0);
  q.removeReadAheadWithData(a);
  q.removeReadAheadWithData(t);
  Pos where;
  const Pos found = q.findPredecessor("/f", 20, 10, where);
  ASSERT_TRUE(found.valid);
  EXPECT_EQ((*found.pos)->m_id, 2u);
  q.removeReadAheadWithData(b);
  EXPECT_FALSE(q.findPredecessor("/f", 20, 10, where).valid);
  CIRALList::Level out;
  q.Reset(out);
  EXPECT_FALSE(q.findPredecessor("/f", 20, 10, where).valid);
}

}  // namespace
}  // namespace zemo::test
