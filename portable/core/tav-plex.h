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

// The header of one node block: the link to the next block of the chain,
// followed by the node slots. The slots start at `SlotOffset(nAlign)` for
// the slots' alignment: just past the header (which is aligned for any
// fundamental type) unless the nodes need more, as nodes holding a
// cache-line aligned lock do; then at that alignment, and the block itself
// is allocated with it.
struct alignas(alignof(std::max_align_t)) CTavPlex {
  CTavPlex* m_pNextBlock;  // next block of the same chain; null for the last

  // Where the slots of a block begin for slots of alignment `nAlign` (a
  // power of two).
  static constexpr size_t SlotOffset(size_t nAlign) {
    return nAlign <= sizeof(CTavPlex) ? sizeof(CTavPlex) : nAlign;
  }

  // Allocates one zero-filled block of `nMax` slots of `cbElement` bytes,
  // aligned for slots of alignment `nAlign`, and makes it the head of the
  // chain `pHead` (its link is the former head). Returns the new block, or
  // null when the memory is not available or the size does not fit in
  // size_t; the chain is then unchanged.
  static CTavPlex* Create(CTavPlex*& pHead, size_t nMax, size_t cbElement,
                          size_t nAlign = alignof(std::max_align_t));

  // The address of the block's first slot for slots of alignment `nAlign`
  // (the value given to `Create`).
  void* data(size_t nAlign = alignof(std::max_align_t)) {
    return reinterpret_cast<char*>(this) + SlotOffset(nAlign);
  }

  // Frees this block and every block after it along the links. The slots
  // are raw memory: no destructor runs for whatever they held.
  void FreeDataChain();
};

}  // namespace TAV
