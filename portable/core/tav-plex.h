// tav-plex.h: node blocks, the storage of every node-based container.
//
// The list, the hash map and the red-black tree take their nodes from
// blocks of a fixed number of slots rather than allocating node by node.
// A container owns one chain of blocks, headed by its own block pointer; it
// keeps unused slots on a free list of its own, and gives the whole chain
// back at once. A block is allocated zero-filled, never resized, and freed
// only together with the rest of its chain.
//
// `__POSITION` is the iteration handle of those containers: a position is
// the address of an entry's node, and null ends a walk. Node types derive
// from `__POSITION`, so a container turns a position back into its node with
// a static_cast.
//
// Thread-safety: none; a chain belongs to one container.
#pragma once

#include <cstddef>

// The opaque iteration handle of the node containers (see above).
struct __POSITION {};

namespace TAV {

// The alignment of every block and of its first slot: a cache line, so that
// nodes whose values hold cache-line aligned members (the named locks) sit
// where their type needs them.
inline constexpr size_t kTavPlexAlign = 64;

// The header of one node block: the link to the next block of the chain,
// followed by the node slots. Block and header are aligned to
// `kTavPlexAlign`, so the slots that follow it are too.
struct alignas(kTavPlexAlign) CTavPlex {
  CTavPlex* m_pNextBlock;  // next block of the same chain; null for the last

  // Allocates one zero-filled block of `nMax` slots of `cbElement` bytes and
  // makes it the head of the chain `pHead` (its link is the former head).
  // Returns the new block, or null when the memory is not available or the
  // size does not fit in size_t; the chain is then unchanged.
  static CTavPlex* Create(CTavPlex*& pHead, size_t nMax, size_t cbElement);

  // The address of the block's first slot, just past the header.
  void* data() { return this + 1; }

  // Frees this block and every block after it along the links. The slots
  // are raw memory: no destructor runs for whatever they held.
  void FreeDataChain();
};

}  // namespace TAV
