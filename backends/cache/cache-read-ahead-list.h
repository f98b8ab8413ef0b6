// cache-read-ahead-list.h: `CIRALList`, the read-ahead worker's queue of
// requests not yet sent, with the indexes that spare the worker a scan of
// the queue: by path (each file's requests per level, in queue order), the
// file's queued open and close, and each request's node in its path's
// index.
//
// Four levels (0 is served first); within a level from head to tail. The
// lists own their requests; a request taken out with
// `removeReadAheadWithData` is handed to the caller. Paths are compared
// byte for byte.
//
// Predecessors: a block read may be registered under the block that
// follows its range (`addPredecessor`), so that a read of later blocks
// finds its place without a scan (`findPredecessor`): the read it
// continues, else the nearest earlier read of the file at its level
// (whether it belongs behind that one, the worker decides). A file's
// block reads so stay in reading order however they were scheduled
// (backwards, or around blocks already cached).
//
// Invariants: every queued request has exactly one node in its path's
// index list at its level, in queue order; a path's entry goes when its
// list becomes empty; the open and close indexes name queued requests of
// their path (at most one of each per path); a registered predecessor is
// a queued request at the level it is registered for.
//
// Thread-safety: none of its own; the worker's `m_readAheadLock` guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "portable/core/tav-string.h"

struct SReadAhead;

inline constexpr int READAHEAD_PRIORITY_NUM = 4;
// A queued block read is stale when its file was last read this many
// seconds ago.
inline constexpr uint32_t kReadAheadOutdatedSeconds = 31;
// Queued requests at which the oldest are dropped: those older than the
// newest `kReadAheadKeepRecent`.
inline constexpr size_t kReadAheadQueueLimit = 100000;
inline constexpr uint64_t kReadAheadKeepRecent = 75600;

class CIRALList {
 public:
  using Request = std::unique_ptr<SReadAhead>;
  using Level = std::list<Request>;
  using IndexList = std::list<Level::iterator>;

  // A position in the queue; `valid` false is the empty position.
  struct CIRALPos {
    int priority = 0;
    Level::iterator pos;
    IndexList::iterator pos_index;  // the request's node in its path's index
    bool valid = false;
  };

  CIRALList();
  ~CIRALList();
  CIRALList(const CIRALList&) = delete;
  CIRALList& operator=(const CIRALList&) = delete;

  // Inserts right after `existing` when it holds a request of the same
  // path, else at the head of level `existing.priority`.
  CIRALPos addReadAhead(Request request, CIRALPos existing);
  // Appends to the tail of level -nPriority.
  CIRALPos addReadAheadTail(Request request, int nPriority);
  // The same for opens and closes, which are also recorded in the open or
  // close index under their path.
  CIRALPos addOpenReadAhead(Request request, CIRALPos existing);
  CIRALPos addOpenReadAheadTail(Request request, int nPriority);
  CIRALPos addCloseReadAhead(Request request, CIRALPos existing);
  CIRALPos addCloseReadAheadTail(Request request, int nPriority);
  // Takes the request at `pos` out of the queue and every index (its
  // registration as a predecessor too) and hands it over. REQUIRES: `pos`
  // names a queued request.
  Request removeReadAheadWithData(const CIRALPos& pos);

  // The queued request of `path` at level `where.priority` after which a
  // read of `count` blocks from `block` belongs: the registered one whose
  // range ends at `block`, else the one that ends nearest before it. None
  // (the blocks come before every registered read of the path there): the
  // empty position at that level.
  CIRALPos findPredecessor(const TAV::CStringT<char>& path, uint64_t block, int count,
                           const CIRALPos& where) const;
  // Registers the request at `pos` as the one that `block` of `path`
  // follows (a later registration for the same block replaces it).
  void addPredecessor(const TAV::CStringT<char>& path, uint64_t block, const CIRALPos& pos);
  // Drops the registration of `block` when it names the request at `pos`;
  // nothing for block -1 or when another request is registered.
  void removePredecessor(const TAV::CStringT<char>& path, uint64_t block, const CIRALPos& pos);

  // The path's queued open when it waits at level -nPriority or a less
  // urgent one; else the empty position.
  CIRALPos findOpenFileWithLowerPriority(const TAV::CStringT<char>& path, int nPriority) const;
  // The path's queued close, or the empty position.
  CIRALPos findCloseFile(const TAV::CStringT<char>& path) const;

  // Queue order: the head of the first non-empty level; `GetNext` returns
  // the request at `pos` and moves on (to the next level's head at the end
  // of a level).
  CIRALPos GetHeadPosition();
  SReadAhead* GetNext(CIRALPos& pos);
  // One path's requests, level 0 first and in queue order within a level.
  // `GetIndexNext` moves `pos` on before it returns, so that the caller may
  // remove the request it got (at the position it had before the call).
  CIRALPos GetIndexHeadPosition(const TAV::CStringT<char>& path);
  SReadAhead* GetIndexNext(const TAV::CStringT<char>& path, CIRALPos& pos);

  bool IsEmpty() const;
  size_t countNotSendReadAhead() const;
  // Moves every queued request, level 0 first, to the end of `out` and
  // empties the indexes.
  void Reset(Level& out);

 private:
  static std::string key(const TAV::CStringT<char>& path);
  static int levelOf(int nPriority);
  CIRALPos insert(Request request, int level, bool head, const CIRALPos* after);
  CIRALPos firstOfLevel(const std::string& key, int level);

  Level m_readAheads[READAHEAD_PRIORITY_NUM];
  std::unordered_map<std::string, CIRALPos> m_openIndex;
  std::unordered_map<std::string, CIRALPos> m_closeIndex;
  std::unordered_map<const SReadAhead*, IndexList::iterator> m_perFilePos;
  std::unordered_map<std::string, IndexList> m_readAheadsIndex[READAHEAD_PRIORITY_NUM];
  // Per level: path -> (block -> the queued request whose range ends just
  // before it), ordered by block.
  std::unordered_map<std::string, std::map<uint64_t, Level::iterator>>
      m_predecessors[READAHEAD_PRIORITY_NUM];
  size_t m_count = 0;
};
