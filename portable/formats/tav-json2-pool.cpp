// tav-json2-pool.cpp: size-class free lists for JSON document nodes.
#include "portable/formats/tav-json2-pool.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A free block is poisoned, so that a use of a freed node is still caught;
// the pool opens only its link word when it walks the list.
#define TAV_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TAV_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TAV_POOL_POISON(p, n) ((void)(p), (void)(n))
#define TAV_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kGrain = 16, kClasses = 16, kLargest = kGrain * kClasses;  // up to 256 bytes
constexpr size_t kChunkBytes = 64 * 1024;

struct CFree {
  CFree* pNext;
};

// What threads hand back when they end, and every chunk ever made.
struct CShared {
  std::mutex mutex;
  CFree* lists[kClasses] = {};
  std::vector<void*> chunks;
};

CShared& Shared() {
  static CShared* s_pShared = new CShared();  // lives to the end of the process
  return *s_pShared;
}

struct CThreadPool {
  CFree* lists[kClasses] = {};
  ~CThreadPool() {
    CShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (size_t c = 0; c < kClasses; ++c) {
      while (lists[c] != nullptr) {
        CFree* p = lists[c];
        TAV_POOL_UNPOISON(p, sizeof(CFree));
        lists[c] = p->pNext;
        p->pNext = shared.lists[c];
        shared.lists[c] = p;
        TAV_POOL_POISON(p, sizeof(CFree));
      }
    }
  }
  // Fills the empty list of class `c`: from the shared list, else a chunk.
  void Refill(size_t c) {
    CShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.lists[c] != nullptr) {
      lists[c] = shared.lists[c];
      shared.lists[c] = nullptr;
      return;
    }
    char* pChunk = static_cast<char*>(std::malloc(kChunkBytes));
    if (pChunk == nullptr) throw std::bad_alloc();
    shared.chunks.push_back(pChunk);
    const size_t nBlock = (c + 1) * kGrain;
    for (size_t off = 0; off + nBlock <= kChunkBytes; off += nBlock) {
      CFree* p = reinterpret_cast<CFree*>(pChunk + off);
      p->pNext = lists[c];
      lists[c] = p;
      TAV_POOL_POISON(p, nBlock);
    }
  }
};

thread_local CThreadPool t_pool;

}  // namespace

void* TavJsonNodeAlloc(size_t nSize) {
  if (nSize == 0 || nSize > kLargest) return ::operator new(nSize);
  const size_t c = (nSize - 1) / kGrain;
  if (t_pool.lists[c] == nullptr) t_pool.Refill(c);
  CFree* p = t_pool.lists[c];
  TAV_POOL_UNPOISON(p, (c + 1) * kGrain);
  t_pool.lists[c] = p->pNext;
  return p;
}

void TavJsonNodeFree(void* p, size_t nSize) noexcept {
  if (p == nullptr) return;
  if (nSize == 0 || nSize > kLargest) {
    ::operator delete(p);
    return;
  }
  const size_t c = (nSize - 1) / kGrain;
  CFree* pFree = static_cast<CFree*>(p);
  pFree->pNext = t_pool.lists[c];
  t_pool.lists[c] = pFree;
  TAV_POOL_POISON(p, (c + 1) * kGrain);
}
