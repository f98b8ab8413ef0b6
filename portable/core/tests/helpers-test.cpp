// helpers-test.cpp: the small helper templates of the core: the tight
// array, the counted pointer, the temporary buffer, the C-object holder,
// the auto pointer with its owning containers, and the memory buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "portable/core/tav-auto-obj-ptr.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-mem-buf.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-temp-buffer.h"
#include "portable/core/tav-tight-array.h"
#include "testsupport/assert-capture.h"
#include "testsupport/live-probe.h"

namespace {

using Probe = zemo::test::CLiveProbe;
using zemo::test::CAssertCapture;

// True when p points into the bytes of the object at pObj.
template <typename O>
bool PointsInto(const void* p, const O& obj) {
  auto* pc = static_cast<const unsigned char*>(p);
  auto* po = reinterpret_cast<const unsigned char*>(&obj);
  return pc >= po && pc < po + sizeof(O);
}

// ---------------------------------------------------------------------------
// CTightArray

TEST(TightArrayTest, ConstructsIndexesAndFrees) {
  CTightArray<int*> a(3, 8);
  ASSERT_EQ(a.GetSize(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(a[i], nullptr) << "element " << i;
  int n0 = 0, n2 = 0;
  a[0] = &n0;
  a[2] = &n2;
  const CTightArray<int*>& ca = a;
  EXPECT_EQ(ca[0], &n0);
  EXPECT_EQ(ca[2], &n2);
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);

  CTightArray<int*> empty;
  EXPECT_EQ(empty.GetSize(), 0);
}

TEST(TightArrayTest, BadIndexIsFatalAssertionAndNeverReachesMemory) {
  struct Case {
    const char* label;
    size_t nSize;
    size_t nIndex;
  };
  const Case cases[] = {
      {"index equal to the size", 3, 3},
      {"index beyond the capacity", 3, 100},
      {"negative index", 3, static_cast<size_t>(-1)},
      {"empty array", 0, 0},
  };
  for (const Case& c : cases) {
    CTightArray<int*> a(c.nSize, 8);
    CAssertCapture capture;
    EXPECT_THROW(a[c.nIndex], TAV::CTavInvalidArgException) << c.label;
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"nIndex < m_nSize"}) << c.label;
    EXPECT_EQ(capture.Levels(), std::vector<int>{1}) << c.label;
  }
}

TEST(TightArrayTest, ElementsBuiltAndDestroyedOnce) {
  Probe::s_nLive = 0;
  {
    CTightArray<Probe> a(4, 2);
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(Probe::s_nLive, 4);
    a.RemoveAll();
    EXPECT_EQ(Probe::s_nLive, 0);
    a.RemoveAll();  // a second time is harmless
  }
  { CTightArray<Probe> a(5, 5); }
  EXPECT_EQ(Probe::s_nLive, 0);
}

// Throws from the third construction on, to check that a half-built array
// gives back what it built.
struct CThrowingElement {
  static inline int s_nLive = 0;
  static inline int s_nBuilt = 0;
  CThrowingElement() {
    if (++s_nBuilt == 3) throw 7;
    ++s_nLive;
  }
  ~CThrowingElement() { --s_nLive; }
};

TEST(TightArrayTest, ThrowingElementConstructorLeavesNothingBehind) {
  CThrowingElement::s_nBuilt = 0;
  EXPECT_THROW((CTightArray<CThrowingElement>(5, 5)), int);
  EXPECT_EQ(CThrowingElement::s_nLive, 0);  // the leak checker sees the storage
}

TEST(TightArrayTest, CountAboveSixteenBitsIsCutAfterAssertion) {
  CAssertCapture capture;
  CTightArray<unsigned short> a(70000, 0);
  EXPECT_EQ(a.GetSize(), 65534);
  EXPECT_EQ(capture.Levels(), std::vector<int>{1});
  a[65533] = 1;  // the last slot exists
}

// ---------------------------------------------------------------------------
// IUnknown and CRefCountingPtr

// A counting object that logs every AddRef and Release and deletes itself
// at zero, so a release too many or too early shows as a use after free.
class CCountingFake : public IUnknown {
 public:
  CCountingFake(std::string sName, std::vector<std::string>& log) : m_sName(sName), m_log(log) {}
  ~CCountingFake() override { m_log.push_back("delete " + m_sName); }
  int32_t AddRef() override {
    m_log.push_back("AddRef " + m_sName);
    return ++m_nRefs;
  }
  int32_t Release() override {
    m_log.push_back("Release " + m_sName);
    int32_t n = --m_nRefs;
    if (n == 0) delete this;
    return n;
  }
  int32_t QueryInterface(const int&, void**) override { return static_cast<int32_t>(0x80004002u); }
  int32_t Refs() const { return m_nRefs; }

 private:
  int32_t m_nRefs = 0;
  std::string m_sName;
  std::vector<std::string>& m_log;
};

class CDerivedFake : public CCountingFake {
  using CCountingFake::CCountingFake;
};

using Log = std::vector<std::string>;

TEST(RefCountingPtrTest, CountsAsItTakesAndLetsGo) {
  struct Case {
    const char* label;
    std::function<void(Log&)> run;
    Log expected;
  };
  const Case cases[] = {
      {"null takes nothing",
       [](Log&) {
         CRefCountingPtr<CCountingFake> sp(nullptr);
         CRefCountingPtr<CCountingFake> sp2(sp);
         sp2.Release();
       },
       {}},
      {"raw pointer, copy, destructors",
       [](Log& log) {
         CRefCountingPtr<CCountingFake> sp(new CCountingFake("a", log));
         CRefCountingPtr<CCountingFake> sp2(sp);
         EXPECT_EQ(sp->Refs(), 2);
       },
       {"AddRef a", "AddRef a", "Release a", "Release a", "delete a"}},
      {"assignment adds to the new before releasing the old",
       [](Log& log) {
         CRefCountingPtr<CCountingFake> a(new CCountingFake("a", log));
         CRefCountingPtr<CCountingFake> b(new CCountingFake("b", log));
         log.clear();
         a = b;
         EXPECT_TRUE(a == static_cast<CCountingFake*>(b));
       },
       {"AddRef b", "Release a", "delete a", "Release b", "Release b", "delete b"}},
      {"self-assignment of the only reference keeps the object",
       [](Log& log) {
         CRefCountingPtr<CCountingFake> a(new CCountingFake("a", log));
         a = a;
         a = static_cast<CCountingFake*>(a);
         EXPECT_EQ(a->Refs(), 1);
       },
       {"AddRef a", "AddRef a", "Release a", "AddRef a", "Release a", "Release a", "delete a"}},
      {"Release lets go once and clears",
       [](Log& log) {
         CRefCountingPtr<CCountingFake> a(new CCountingFake("a", log));
         a.Release();
         EXPECT_TRUE(!a);
         a.Release();
       },
       {"AddRef a", "Release a", "delete a"}},
      {"assigning null releases",
       [](Log& log) {
         CRefCountingPtr<CCountingFake> a(new CCountingFake("a", log));
         a = nullptr;
         EXPECT_TRUE(a == nullptr);
       },
       {"AddRef a", "Release a", "delete a"}},
      {"a pointer to a derived class converts",
       [](Log& log) {
         CRefCountingPtr<CDerivedFake> d(new CDerivedFake("d", log));
         CRefCountingPtr<IUnknown> u = d;
         CRefCountingPtr<IUnknown> u2;
         u2 = d;
         EXPECT_TRUE(u == static_cast<IUnknown*>(static_cast<CDerivedFake*>(d)));
       },
       {"AddRef d", "AddRef d", "AddRef d", "Release d", "Release d", "Release d", "delete d"}},
  };
  for (const Case& c : cases) {
    Log log;
    c.run(log);
    EXPECT_EQ(log, c.expected) << c.label;
  }
}

TEST(RefCountingPtrTest, ArrowOnNullIsFatalAssertion) {
  CRefCountingPtr<CCountingFake> sp;
  CAssertCapture capture;
  EXPECT_EQ(sp.operator->(), nullptr);
  ASSERT_EQ(capture.Exprs(), std::vector<std::string>{"p!=NULL"});
  EXPECT_GT(capture.Levels()[0], 0);
}

// ---------------------------------------------------------------------------
// TAV::CTempBuffer

TEST(TempBufferTest, SmallInsideLargeOnHeap) {
  struct Case {
    const char* label;
    std::vector<size_t> allocations;  // in order; the last one is checked
    bool bInside;
  };
  const Case cases[] = {
      {"one element", {1}, true},
      {"exactly the inside room", {1024}, true},
      {"one beyond the inside room", {1025}, false},
      {"large after small", {10, 5000}, false},
      {"small after large keeps the heap room", {5000, 10}, false},
      {"zero elements", {0}, true},
  };
  for (const Case& c : cases) {
    TAV::CTempBuffer<char16_t> buf;
    char16_t* p = nullptr;
    for (size_t n : c.allocations) {
      p = buf.Allocate(n);
      ASSERT_NE(p, nullptr) << c.label;
      for (size_t i = 0; i < n; i++) p[i] = u'x';  // the room is really there
    }
    EXPECT_EQ(PointsInto(p, buf), c.bInside) << c.label;
    EXPECT_EQ(static_cast<char16_t*>(buf), p) << c.label;
  }
}

TEST(TempBufferTest, RoomThatFitsKeepsItsContent) {
  TAV::CTempBuffer<char, 16> buf;
  char* p = buf.Allocate(100);
  std::memcpy(p, "kept", 5);
  EXPECT_EQ(buf.Allocate(50), p);
  EXPECT_STREQ(buf.Allocate(100), "kept");
  char* pGrown = buf.Allocate(101);
  pGrown[100] = 'z';
  EXPECT_EQ(static_cast<char*>(buf), pGrown);
}

TEST(TempBufferTest, CountMovesBetweenInsideAndHeapKeepingItsElements) {
  struct Case {
    const char* label;
    std::vector<size_t> counts;  // in order; each keeps the common prefix
    bool bInside;
  };
  const Case cases[] = {
      {"inside, grows inside", {3, 16}, true},
      {"inside to heap", {10, 100}, false},
      {"heap to inside", {100, 10}, true},
      {"heap grows to a larger heap block", {100, 300}, false},
      {"heap shrinks on the heap", {300, 100}, false},
      {"to zero", {100, 0}, true},
  };
  for (const Case& c : cases) {
    TAV::CTempBuffer<unsigned char, 16> buf;
    size_t nPrev = 0;
    for (size_t n : c.counts) {
      unsigned char* p = buf.Reallocate(n);
      ASSERT_NE(p, nullptr) << c.label;
      EXPECT_EQ(buf.GetCount(), n) << c.label;
      for (size_t i = 0; i < std::min(n, nPrev); i++)
        ASSERT_EQ(p[i], static_cast<unsigned char>(i + 1)) << c.label << " element " << i;
      for (size_t i = 0; i < n; i++) p[i] = static_cast<unsigned char>(i + 1);
      nPrev = n;
    }
    EXPECT_EQ(PointsInto(buf.GetData(), buf), c.bInside) << c.label;
  }
}

TEST(TempBufferTest, EraseZerosTheRoomAndKeepsTheCount) {
  for (size_t n : {size_t(8), size_t(40)}) {
    TAV::CTempBuffer<unsigned char, 16> buf;
    ASSERT_TRUE(buf.SetCount(n));
    std::memset(buf.GetData(), 0xA5, n);
    buf.Erase();
    EXPECT_EQ(buf.GetCount(), n);
    for (size_t i = 0; i < n; i++) ASSERT_EQ(buf.GetData()[i], 0) << n << " element " << i;
  }
}

TEST(TempBufferTest, FatalAssertions) {
  {
    TAV::CTempBuffer<char16_t> buf;
    CAssertCapture capture;
    EXPECT_EQ(static_cast<char16_t*>(buf), nullptr);
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"m_p != NULL"});
    EXPECT_EQ(capture.Levels(), std::vector<int>{1});
  }
  {
    TAV::CTempBuffer<char16_t> buf;
    buf.Allocate(5000);
    CAssertCapture capture;
    EXPECT_EQ(buf.Allocate(SIZE_MAX / sizeof(char16_t)), nullptr);
    EXPECT_EQ(static_cast<char16_t*>(buf), nullptr);  // the old room is gone
    EXPECT_EQ(capture.Exprs(),
              (std::vector<std::string>{"nElements < (SIZE_MAX / sizeof(T))", "m_p != NULL"}));
    EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1}));
  }
}

// ---------------------------------------------------------------------------
// TavAutoObjPtr, with fake create and free functions in place of a C library.

struct CFakeCtx {
  int n = 0;
};

CFakeCtx g_fakeCtx;
bool g_bFakeNewFails = false;
int g_nFakeNews = 0;
std::vector<CFakeCtx*> g_aFakeFrees;

CFakeCtx* FakeNew() {
  g_nFakeNews++;
  return g_bFakeNewFails ? nullptr : &g_fakeCtx;
}
void FakeFree(CFakeCtx* p) { g_aFakeFrees.push_back(p); }

using CFakeHolder = TavAutoObjPtr<CFakeCtx, &FakeNew, &FakeFree>;

TEST(AutoObjPtrTest, CreatesOnceAndFreesWhatItCreated) {
  struct Case {
    const char* label;
    bool bNewFails;
    CFakeCtx* pHeld;
    std::vector<CFakeCtx*> frees;
  };
  const Case cases[] = {
      {"created", false, &g_fakeCtx, {&g_fakeCtx}},
      {"creation failed: nothing to free", true, nullptr, {}},
  };
  for (const Case& c : cases) {
    g_bFakeNewFails = c.bNewFails;
    g_nFakeNews = 0;
    g_aFakeFrees.clear();
    {
      CFakeHolder holder;
      const CFakeHolder& cholder = holder;
      EXPECT_EQ(static_cast<CFakeCtx*>(holder), c.pHeld) << c.label;
      EXPECT_EQ(static_cast<const CFakeCtx*>(cholder), c.pHeld) << c.label;
      EXPECT_TRUE(g_aFakeFrees.empty()) << c.label;
    }
    EXPECT_EQ(g_nFakeNews, 1) << c.label;
    EXPECT_EQ(g_aFakeFrees, c.frees) << c.label;
  }
  g_bFakeNewFails = false;
}

// ---------------------------------------------------------------------------
// TAV::CTavAutoPtr and the owning containers

// Deleted through the base class: the probe inside counts the object.
struct CBase {
  virtual ~CBase() = default;
};
struct CDerived : CBase {
  explicit CDerived(int n) : probe(n) {}
  Probe probe;
};
using Ptr = TAV::CTavAutoPtr<CBase>;

int ValueOf(CBase* p) { return static_cast<CDerived*>(p)->probe.n; }

// A const auto pointer cannot make a second owner of its object.
static_assert(!std::is_constructible_v<Ptr, const Ptr&>);
static_assert(!std::is_assignable_v<Ptr&, const Ptr&>);
static_assert(!std::is_convertible_v<CBase*, Ptr>);

class AutoPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { Probe::s_nLive = 0; }
  void TearDown() override { EXPECT_EQ(Probe::s_nLive, 0) << "objects outlived their owners"; }
};

TEST_F(AutoPtrTest, OwnershipMoves) {
  struct Case {
    const char* label;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"empty: destroy and Free do nothing",
       [] {
         Ptr p;
         p.Free();
         EXPECT_EQ(static_cast<CBase*>(p), nullptr);
       }},
      {"copy construction moves the object",
       [] {
         Ptr a(new CDerived(1));
         Ptr b(a);
         EXPECT_EQ(static_cast<CBase*>(a), nullptr);
         EXPECT_EQ(ValueOf(b), 1);
         EXPECT_EQ(Probe::s_nLive, 1);
       }},
      {"assignment of different objects deletes the old one",
       [] {
         Ptr a(new CDerived(1));
         Ptr b(new CDerived(2));
         b = a;
         EXPECT_EQ(Probe::s_nLive, 1);
         EXPECT_EQ(static_cast<CBase*>(a), nullptr);
         EXPECT_EQ(ValueOf(b), 1);
       }},
      {"assignment of the same object deletes nothing",
       [] {
         CBase* pObj = new CDerived(1);
         Ptr a(pObj);
         Ptr b;
         b.Attach(pObj);
         b = a;
         EXPECT_EQ(Probe::s_nLive, 1);
         EXPECT_EQ(static_cast<CBase*>(a), nullptr);
         EXPECT_EQ(static_cast<CBase*>(b), pObj);
       }},
      {"self-assignment changes nothing",
       [] {
         Ptr a(new CDerived(1));
         Ptr& self = a;
         a = self;
         EXPECT_EQ(ValueOf(a), 1);
       }},
      {"Detach leaves the object alive",
       [] {
         CBase* pObj = nullptr;
         {
           Ptr a(new CDerived(1));
           pObj = a.Detach();
           EXPECT_EQ(static_cast<CBase*>(a), nullptr);
         }
         EXPECT_EQ(Probe::s_nLive, 1);
         delete pObj;
       }},
      {"Free deletes and empties",
       [] {
         Ptr a(new CDerived(1));
         a.Free();
         EXPECT_EQ(Probe::s_nLive, 0);
         EXPECT_TRUE(a == Ptr());
       }},
      {"returned by value and moved",
       [] {
         auto make = [](int n) {
           Ptr p(new CDerived(n));
           return p;
         };
         Ptr a = make(1);
         a = make(2);
         EXPECT_EQ(Probe::s_nLive, 1);
         EXPECT_EQ(ValueOf(a), 2);
       }},
  };
  for (const Case& c : cases) {
    c.run();
    EXPECT_EQ(Probe::s_nLive, 0) << c.label;
    Probe::s_nLive = 0;
  }
}

using Array = TAV::CAutoPtrArray<CBase>;
using List = TAV::CAutoPtrList<CBase>;

std::vector<int> Values(const Array& a) {
  std::vector<int> v;
  for (size_t i = 0; i < a.GetCount(); i++) v.push_back(ValueOf(a[i]));
  return v;
}

std::vector<int> Values(const List& l) {
  std::vector<int> v;
  for (__POSITION* pos = l.GetHeadPosition(); pos != nullptr;) v.push_back(ValueOf(l.GetNext(pos)));
  return v;
}

TEST_F(AutoPtrTest, OwningArrayDeletesWhatItRemoves) {
  struct Case {
    const char* label;
    std::function<void(Array&)> op;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"RemoveAt", [](Array& a) { a.RemoveAt(1); }, {1, 3}},
      {"smaller SetCount", [](Array& a) { a.SetCount(1); }, {1}},
      {"RemoveAll", [](Array& a) { a.RemoveAll(); }, {}},
      {"SetAt replaces",
       [](Array& a) {
         Ptr p(new CDerived(9));
         a.SetAt(0, p);
         EXPECT_EQ(static_cast<CBase*>(p), nullptr);
       },
       {9, 2, 3}},
      {"InsertAt",
       [](Array& a) {
         Ptr p(new CDerived(9));
         a.InsertAt(1, p);
       },
       {1, 9, 2, 3}},
      {"IndexOf by address", [](Array& a) { EXPECT_EQ(a.IndexOf(a[2]), 2); }, {1, 2, 3}},
      {"FindRemove by address", [](Array& a) { EXPECT_TRUE(a.FindRemove(a[0], 1)); }, {2, 3}},
  };
  for (const Case& c : cases) {
    {
      Array a;
      for (int n = 1; n <= 3; n++) {
        Ptr p(new CDerived(n));
        a.Add(p);
        EXPECT_EQ(static_cast<CBase*>(p), nullptr) << c.label << ": Add leaves the argument empty";
      }
      c.op(a);
      EXPECT_EQ(Values(a), c.expected) << c.label;
      EXPECT_EQ(Probe::s_nLive, static_cast<int>(c.expected.size())) << c.label;
    }
    EXPECT_EQ(Probe::s_nLive, 0) << c.label << ": the destructor deletes the rest";
  }
}

TEST_F(AutoPtrTest, OwningListDeletesWhatItRemoves) {
  struct Case {
    const char* label;
    std::function<void(List&)> op;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"destructor alone", [](List&) {}, {1, 2, 3}},
      {"RemoveAt", [](List& l) { l.RemoveAt(l.GetHeadPosition()); }, {2, 3}},
      {"RemoveTailNoReturn", [](List& l) { l.RemoveTailNoReturn(); }, {1, 2}},
      {"RemoveAll", [](List& l) { l.RemoveAll(); }, {}},
      {"RemoveHead hands the object over",
       [](List& l) {
         Ptr head = l.RemoveHead();
         EXPECT_EQ(ValueOf(head), 1);
         EXPECT_EQ(Probe::s_nLive, 3);
       },
       {2, 3}},
      {"empty element then Attach",
       [](List& l) { l.GetAt(l.AddTail()).Attach(new CDerived(4)); },
       {1, 2, 3, 4}},
      {"Find by address",
       [](List& l) {
         __POSITION* pos = l.GetTailPosition();
         EXPECT_EQ(l.Find(l.GetAt(pos)), pos);
       },
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    {
      List l(10);
      for (int n = 1; n <= 3; n++) {
        Ptr p(new CDerived(n));
        l.AddTail(p);
        EXPECT_EQ(static_cast<CBase*>(p), nullptr) << c.label;
      }
      c.op(l);
      EXPECT_EQ(Values(l), c.expected) << c.label;
    }
    EXPECT_EQ(Probe::s_nLive, 0) << c.label;
  }
}

// ---------------------------------------------------------------------------
// CTavMemBuf

TEST(MemBufTest, LengthSpareAndIndexCheck) {
  struct Case {
    const char* label;
    uint32_t nLen;
    uint32_t nSpare;
  };
  const Case cases[] = {
      {"length and spare", 100, 1},
      {"no spare", 64, 0},
      {"spare only", 0, 16},
      {"nothing", 0, 0},
  };
  for (const Case& c : cases) {
    CTavMemBuf buf(c.nLen, c.nSpare);
    EXPECT_EQ(buf.GetLen(), c.nLen) << c.label;
    ASSERT_NE(buf.GetBuf(), nullptr) << c.label;
    // Every byte of length and spare is storage (the address checker sees
    // any write beyond the block).
    for (uint32_t i = 0; i < c.nLen + c.nSpare; i++)
      buf.GetBuf()[i] = static_cast<unsigned char>(i);
    if (c.nLen > 0) {
      buf[c.nLen - 1] = 0xAB;
      EXPECT_EQ(buf.GetBuf()[c.nLen - 1], 0xAB) << c.label;
    }
    CAssertCapture capture;
    EXPECT_THROW(buf[c.nLen], TAV::CTavInvalidArgException) << c.label;
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"nIndex < m_nLen"}) << c.label;
    EXPECT_EQ(capture.Levels(), std::vector<int>{1}) << c.label;
  }
}

TEST(MemBufTest, OwnedByAutoPointer) {
  TAV::CTavAutoPtr<CTavMemBuf> p(new CTavMemBuf(262144, 0));
  p->GetBuf()[262143] = 1;
  EXPECT_EQ(p->GetLen(), 262144u);
}

}  // namespace
