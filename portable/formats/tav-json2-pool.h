// tav-json2-pool.h: the allocator of JSON document nodes (values and
// properties). Documents are made of many small nodes that are made in
// order while reading and freed together; taking them from per-thread free
// lists of size classes, carved from 64 KiB chunks, makes both cheap and
// puts the nodes of one document near each other.
//
// A node may be freed on any thread (it joins that thread's free list). A
// thread's free lists join a process-wide list when the thread ends, so the
// memory is used again by other threads. Chunks are kept for the life of
// the process.
#pragma once

#include <cstddef>

void* TavJsonNodeAlloc(size_t nSize);
void TavJsonNodeFree(void* p, size_t nSize) noexcept;

// Class-specific allocation for the node types.
#define TAV_JSON_POOLED_NODE                                                  \
  static void* operator new(size_t nSize) { return TavJsonNodeAlloc(nSize); } \
  static void operator delete(void* p, size_t nSize) noexcept { TavJsonNodeFree(p, nSize); }
