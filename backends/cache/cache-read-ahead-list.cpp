// cache-read-ahead-list.cpp: the read-ahead worker's queue and its
// indexes (cache-read-ahead-list.h).
#include "backends/cache/cache-read-ahead-list.h"

#include <algorithm>

#include "backends/cache/cache-read-ahead.h"
#include "portable/core/tav-base.h"

using CStr = TAV::CStringT<char>;

CIRALList::CIRALList() = default;
CIRALList::~CIRALList() = default;

// The length comes from GetLength, so the copy doesn't depend on where a terminator stands. The
// string owns its bytes and stays usable after the request holding the path has been moved away.
std::string CIRALList::key(const CStr& path) {
  return std::string(path.GetRawString(), static_cast<size_t>(path.GetLength()));
}

// Priorities are zero or negative and the level is their negation, clamped to 0 to 3: 0 gives
// level 0, -2 gives 2, -7 gives 3. A positive value fails the soft assertion and lands on level 0.
int CIRALList::levelOf(int nPriority) {
  TAV_SOFTASSERT(nPriority <= 0 && "nPriority <= 0");
  return std::max(0, std::min(READAHEAD_PRIORITY_NUM - 1, -nPriority));
}

// All additions pass through here, so that the queue, the path index, the node map and the count
// change together. `after` must be a queued request of the same path at the same level, because
// its index node is used as an insertion point in this path's list.
CIRALList::CIRALPos CIRALList::insert(Request request, int level, bool head,
                                      const CIRALPos* after) {
  // The key and the raw pointer are taken before `request` is moved into the queue, which leaves
  // it null.
  const std::string k = key(request->m_path);
  IndexList& index = m_readAheadsIndex[level][k];
  const SReadAhead* pReq = request.get();
  CIRALPos res;
  res.priority = level;
  res.valid = true;
  if (after != nullptr) {
    // With A1, B1, A2 queued, inserting after A1 gives A1, new, B1, A2 in the queue and A1, new,
    // A2 in the index of A.
    res.pos = m_readAheads[level].insert(std::next(after->pos), std::move(request));
    // The index keeps queue order: the new node follows the one of `after`.
    auto itAfter = m_perFilePos.find(after->pos->get());
    TAV_SOFTASSERT(itAfter != m_perFilePos.end() && "m_perFilePos.Lookup(existing_pos.pos)");
    res.pos_index = itAfter != m_perFilePos.end()
                        ? index.insert(std::next(itAfter->second), res.pos)
                        : index.insert(index.end(), res.pos);
  } else if (head) {
    // The head of the level is also ahead of every other request of this path there, so the front
    // of the index list keeps queue order.
    m_readAheads[level].push_front(std::move(request));
    res.pos = m_readAheads[level].begin();
    res.pos_index = index.insert(index.begin(), res.pos);
  } else {
    m_readAheads[level].push_back(std::move(request));
    res.pos = std::prev(m_readAheads[level].end());
    res.pos_index = index.insert(index.end(), res.pos);
  }
  // The request's address stays the same while its unique_ptr moves, so it serves as the key. This
  // finds the index node even for positions whose `pos_index` was never set, such as those from
  // `findPredecessor` or `GetHeadPosition`.
  m_perFilePos[pReq] = res.pos_index;
  m_count++;
  return res;
}

CIRALList::CIRALPos CIRALList::addReadAhead(Request request, CIRALPos existing) {
  TAV_SOFTASSERT(existing.priority >= 0 && "existing_pos.priority >= 0");
  TAV_SOFTASSERT(existing.priority < READAHEAD_PRIORITY_NUM &&
                 "existing_pos.priority < READAHEAD_PRIORITY_NUM");
  const int level = std::max(0, std::min(READAHEAD_PRIORITY_NUM - 1, existing.priority));
  // `valid` is tested before the iterator is dereferenced. An empty position still carries a
  // level: a `findPredecessor` miss at level 2 puts the request at the head of level 2.
  const bool bAfter =
      existing.valid && existing.priority == level && (*existing.pos)->m_path == request->m_path;
  return insert(std::move(request), level, true, bAfter ? &existing : nullptr);
}

CIRALList::CIRALPos CIRALList::addReadAheadTail(Request request, int nPriority) {
  return insert(std::move(request), levelOf(nPriority), false, nullptr);
}

CIRALList::CIRALPos CIRALList::addOpenReadAhead(Request request, CIRALPos existing) {
  // The key must be built before the move. If the path already has an open recorded, the new
  // position replaces it in the index, though the earlier request stays queued.
  const std::string k = key(request->m_path);
  const CIRALPos pos = addReadAhead(std::move(request), existing);
  m_openIndex[k] = pos;
  return pos;
}

CIRALList::CIRALPos CIRALList::addOpenReadAheadTail(Request request, int nPriority) {
  const std::string k = key(request->m_path);
  const CIRALPos pos = addReadAheadTail(std::move(request), nPriority);
  m_openIndex[k] = pos;
  return pos;
}

CIRALList::CIRALPos CIRALList::addCloseReadAhead(Request request, CIRALPos existing) {
  const std::string k = key(request->m_path);
  const CIRALPos pos = addReadAhead(std::move(request), existing);
  m_closeIndex[k] = pos;
  return pos;
}

CIRALList::CIRALPos CIRALList::addCloseReadAheadTail(Request request, int nPriority) {
  const std::string k = key(request->m_path);
  const CIRALPos pos = addReadAheadTail(std::move(request), nPriority);
  m_closeIndex[k] = pos;
  return pos;
}

CIRALList::Request CIRALList::removeReadAheadWithData(const CIRALPos& pos) {
  SReadAhead* pReq = pos.pos->get();
  const std::string k = key(pReq->m_path);
  // The entry goes only when it names this very request, since another one of the same path may
  // have taken it over.
  auto dropFrom = [&](std::unordered_map<std::string, CIRALPos>& index) {
    auto it = index.find(k);
    if (it != index.end() && it->second.pos->get() == pReq) index.erase(it);
  };
  // This must run before the queue node is erased, while `pos.pos` can still be compared. The
  // successor block has to equal the one given to `addPredecessor`, or the registration would
  // outlive the node it points to.
  removePredecessor(pReq->m_path, pReq->successorBlock(), pos);
  if (pReq->m_kind == SReadAhead::kOpen) dropFrom(m_openIndex);
  if (pReq->m_kind == SReadAhead::kClose) dropFrom(m_closeIndex);
  auto itNode = m_perFilePos.find(pReq);
  TAV_SOFTASSERT(itNode != m_perFilePos.end() && "m_perFilePos.Lookup(pos.pos)");
  auto itList = m_readAheadsIndex[pos.priority].find(k);
  TAV_SOFTASSERT(itList != m_readAheadsIndex[pos.priority].end() &&
                 "m_readAheadsIndex[pos.priority].Lookup(readAhead.m_path)");
  if (itNode != m_perFilePos.end() && itList != m_readAheadsIndex[pos.priority].end()) {
    // The index node is erased through the iterator kept in the node map, so that map entry has to
    // go afterwards.
    itList->second.erase(itNode->second);
    if (itList->second.empty()) m_readAheadsIndex[pos.priority].erase(itList);
  }
  if (itNode != m_perFilePos.end()) m_perFilePos.erase(itNode);
  // Ownership is taken out first, because erasing the list node would otherwise destroy the
  // request. The iterator in `pos` is invalid from here on.
  Request r = std::move(*pos.pos);
  m_readAheads[pos.priority].erase(pos.pos);
  m_count--;
  return r;
}

CIRALList::CIRALPos CIRALList::findPredecessor(const CStr& path, uint64_t block, int /*count*/,
                                               const CIRALPos& where) const {
  CIRALPos res;
  res.priority = std::max(0, std::min(READAHEAD_PRIORITY_NUM - 1, where.priority));
  const auto& preds = m_predecessors[res.priority];
  auto itPath = preds.find(key(path));
  if (itPath == preds.end()) return res;
  // The registration of `block` itself, else the greatest below it: the
  // queued ranges of a file do not overlap, so that is the read nearest
  // before these blocks.
  auto it = itPath->second.upper_bound(block);
  // With registrations at 8, 16 and 40, block 16 and block 20 both yield the one at 16, and block
  // 5 yields none. In that last case upper_bound is the first entry and there is nothing to step
  // back to.
  if (it == itPath->second.begin()) return res;
  --it;
  res.pos = it->second;
  res.valid = true;
  return res;
}

void CIRALList::addPredecessor(const CStr& path, uint64_t block, const CIRALPos& pos) {
  TAV_SOFTASSERT(!path.IsEmpty() && "!fileName.IsEmpty()");
  TAV_SOFTASSERT(block != ~0ULL && "block != MAXULONGLONG");
  TAV_SOFTASSERT(pos.valid && "pos");
  if (path.IsEmpty() || block == ~0ULL || !pos.valid) return;
  // Only the list iterator is stored, as the level is implied by the map it sits in. List
  // iterators survive insertions and removals of other requests.
  m_predecessors[pos.priority][key(path)][block] = pos.pos;
}

void CIRALList::removePredecessor(const CStr& path, uint64_t block, const CIRALPos& pos) {
  TAV_SOFTASSERT(!path.IsEmpty() && "!fileName.IsEmpty()");
  TAV_SOFTASSERT(pos.priority >= 0 && "pos.priority >= 0");
  // Block ~0 marks a request without a successor block and returns quietly, so removal can call
  // this for any kind of request.
  if (block == ~0ULL || pos.priority < 0 || pos.priority >= READAHEAD_PRIORITY_NUM) return;
  auto& preds = m_predecessors[pos.priority];
  auto itPath = preds.find(key(path));
  if (itPath == preds.end()) return;
  // A request put at a tail was never registered, and a later one may
  // have taken the block over: only this request's own entry goes.
  auto itBlock = itPath->second.find(block);
  if (itBlock == itPath->second.end() || itBlock->second != pos.pos) return;
  itPath->second.erase(itBlock);
  if (itPath->second.empty()) preds.erase(itPath);
}

CIRALList::CIRALPos CIRALList::findOpenFileWithLowerPriority(const CStr& path,
                                                             int nPriority) const {
  const int level = levelOf(nPriority);
  auto it = m_openIndex.find(key(path));
  if (it == m_openIndex.end()) return CIRALPos();
  TAV_SOFTASSERT(it->second.priority >= 0 && "openPos.priority >= 0");
  // A larger level is less urgent. An open waiting at level 2 is returned for priority -1 or -2,
  // but not for -3.
  return it->second.priority >= level ? it->second : CIRALPos();
}

CIRALList::CIRALPos CIRALList::findCloseFile(const CStr& path) const {
  auto it = m_closeIndex.find(key(path));
  return it == m_closeIndex.end() ? CIRALPos() : it->second;
}

CIRALList::CIRALPos CIRALList::GetHeadPosition() {
  for (int l = 0; l < READAHEAD_PRIORITY_NUM; l++) {
    if (m_readAheads[l].empty()) continue;
    CIRALPos p;
    p.priority = l;
    p.pos = m_readAheads[l].begin();
    p.valid = true;
    return p;
  }
  return CIRALPos();
}

// `pos` must be valid on entry. It has already left the returned request's node, so removing that
// request through a copy of the earlier position doesn't disturb the walk.
SReadAhead* CIRALList::GetNext(CIRALPos& pos) {
  SReadAhead* r = pos.pos->get();
  ++pos.pos;
  // A loop is needed because several levels in a row may be empty; past the last one `pos` becomes
  // the empty position, which ends the walk.
  while (pos.pos == m_readAheads[pos.priority].end()) {
    if (++pos.priority >= READAHEAD_PRIORITY_NUM) {
      pos = CIRALPos();
      break;
    }
    pos.pos = m_readAheads[pos.priority].begin();
  }
  return r;
}

CIRALList::CIRALPos CIRALList::firstOfLevel(const std::string& k, int level) {
  for (int l = level; l < READAHEAD_PRIORITY_NUM; l++) {
    auto it = m_readAheadsIndex[l].find(k);
    if (it == m_readAheadsIndex[l].end() || it->second.empty()) continue;
    CIRALPos p;
    p.priority = l;
    p.pos_index = it->second.begin();
    p.pos = *p.pos_index;
    p.valid = true;
    return p;
  }
  return CIRALPos();
}

CIRALList::CIRALPos CIRALList::GetIndexHeadPosition(const CStr& path) {
  return firstOfLevel(key(path), 0);
}

// `pos` must come from `GetIndexHeadPosition` or an earlier call of this method, since the step
// relies on `pos_index`.
SReadAhead* CIRALList::GetIndexNext(const CStr& path, CIRALPos& pos) {
  SReadAhead* r = pos.pos->get();
  const std::string k = key(path);
  auto it = m_readAheadsIndex[pos.priority].find(k);
  auto next = std::next(pos.pos_index);
  if (it != m_readAheadsIndex[pos.priority].end() && next != it->second.end()) {
    pos.pos_index = next;
    pos.pos = *next;
  } else {
    // From level 3 this asks for level 4, where the search finds nothing and returns the empty
    // position.
    pos = firstOfLevel(k, pos.priority + 1);
  }
  return r;
}

bool CIRALList::IsEmpty() const { return m_count == 0; }

size_t CIRALList::countNotSendReadAhead() const { return m_count; }

void CIRALList::Reset(Level& out) {
  // Splicing relinks the nodes without touching the requests, and what `out` already held stays in
  // front. The index iterators would now point into `out`, so every index has to be cleared with
  // it.
  for (Level& l : m_readAheads) out.splice(out.end(), l);
  for (auto& m : m_readAheadsIndex) m.clear();
  for (auto& m : m_predecessors) m.clear();
  m_openIndex.clear();
  m_closeIndex.clear();
  m_perFilePos.clear();
  m_count = 0;
}
