// tav-string.h: the string class of the whole system and its data blocks.
//
// `TAV::CStringT<T>` is a reference-counted, copy-on-write string over 8-bit
// (`char`, UTF-8), 16-bit (`char16_t`, UTF-16) and 32-bit (`int`, UTF-32 code
// points) characters. The object is one pointer to the characters of a heap
// block that starts with a 12-byte header, `TAV::CStringData`; copies share
// the block until one of them writes, and a string that is about to write
// takes a private block first. Every empty string points at one process-wide
// static block, so empty strings cost no allocation.
//
// Block states, told by the header's two counters:
//   unique   m_nRefs == 1        one string owns it and may write into it
//   shared   m_nRefs > 1         read by several; copied before any write
//   locked   m_nRefs < 0         owned by one string, never shared: copies of
//            (and not static)    that string get blocks of their own
//   static   m_nAllocLength < 0  never counted, written or freed (the nil
//                                block, the only static block)
//
// Sizing. A block for n characters of s bytes has
// tav_align_up((n + 1) * s + 12, 8) bytes and a capacity of
// (bytes - 12) / s - 1 characters, so the slack of the 8-byte rounding
// becomes capacity (8-bit: 3, 11, 19, ...; 16-bit: 1, 5, 9, ...; 32-bit:
// 0, 2, 4, ...). Growing doubles the capacity up to 16384 characters and
// then adds half of it; unsharing allocates exactly what is needed.
//
// Invariants of every string object:
//  1. the characters pointer is never null (an allocated block or the nil
//     block);
//  2. the characters are NUL-terminated at the length, which is stored, not
//     measured, so a string may hold NUL characters;
//  3. an empty string is on the nil block, except a locked one, which keeps
//     its block with length 0 until `ReleaseBuffer(0)` or destruction;
//  4. characters are only written into unique or locked blocks;
//  5. a locked block is never shared.
//
// Memory exhaustion never raises an exception. The buffer operations,
// `SetString` and `Preallocate` report it through their result (false or
// null) and leave the string as it was. The members whose result cannot
// say so (appending, inserting, deleting, replacing, removing, case
// mapping, formatting, assigning, truncating, and copying a string whose
// block is locked) report the fatal assertion "pszBuffer != NULL"; when an
// assertion hook lets the program go on, the string stays as it was (a
// copy is then empty) and a count or length result tells that nothing
// changed. A length beyond 32 bits counts as memory that cannot be had.
// Broken preconditions are fatal assertions with the texts given below;
// when a hook lets the program go on, the operation skips the harmful step
// (a write out of bounds, a read through null) and returns its "nothing"
// result.
//
// Thread-safety: one string object must not be changed by two threads at
// once. Distinct objects that share a block may be used and destroyed on
// different threads at the same time: only the reference count is shared,
// and it changes atomically.
//
// The member definitions live in tav-string-buffer.h (life cycle and buffer
// access), tav-string-edit.h (editing), tav-string-compare.h (comparison,
// case mapping, operators), tav-string-format.h (printf-style formatting)
// and tav-string-search.h (searching, extraction, trimming), all included at
// the end of this header; include only this one.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-cstr.h"
#include "portable/core/tav-ctype.h"
#include "portable/core/tav-format.h"

// The smallest multiple of `nAlign` (a power of two) that is not below `n`.
constexpr size_t tav_align_up(size_t n, size_t nAlign) { return (n + nAlign - 1) & ~(nAlign - 1); }

// Called from time to time by long-running maintenance threads to give freed
// memory back to the operating system. Does nothing on this platform.
void TavReleaseFreedMemory();

namespace TAV {

// ---------------------------------------------------------------------------
// Data blocks

// The header of a string's block, directly followed by the characters (room
// for m_nAllocLength characters plus the NUL). Exactly three 32-bit fields,
// so a string finds it 12 bytes before its characters for every width.
struct CStringData {
  int32_t m_nDataLength;   // characters in use, not counting the NUL
  int32_t m_nAllocLength;  // characters that fit, not counting the NUL; < 0: static
  int32_t m_nRefs;         // reference count; < 0: locked (unless static)

  CStringData(int nDataLength, int nAllocLength, int nRefs)
      : m_nDataLength(nDataLength), m_nAllocLength(nAllocLength), m_nRefs(nRefs) {}

  // The characters that follow the header.
  void* data() noexcept { return reinterpret_cast<char*>(this) + sizeof(CStringData); }
  const void* data() const noexcept {
    return reinterpret_cast<const char*>(this) + sizeof(CStringData);
  }

  bool IsShared() const noexcept { return LoadRefs() > 1; }
  bool IsStatic() const noexcept { return m_nAllocLength < 0; }
  bool IsLocked() const noexcept { return LoadRefs() < 0 && !IsStatic(); }
  // True for the process-wide empty block.
  bool IsNil() const noexcept;

  // Adds one reference atomically; a static block is left alone.
  void AddRef() noexcept;
  // Drops one reference atomically and frees the block when none is left
  // (count 0 or below, so a locked block goes with its first release). A
  // static block is left alone.
  void Release() noexcept;
  // Locks an unshared block: 1 becomes -1, -1 becomes -2, and so on. Not
  // atomic: only the single owner locks. REQUIRES (fatal assertion
  // "m_nRefs == 1 || m_nRefs < 0"): the block is not shared; a shared block
  // stays as it is.
  void Lock() noexcept;
  // Stores the data length (writes no NUL). Fatal assertions "nLength >= 0"
  // and "m_nAllocLength >= 0 && nLength <= m_nAllocLength" (the latter
  // refuses static blocks); a refused length is not stored.
  void SetDataLength(int nLength) noexcept;

 private:
  int32_t LoadRefs() const noexcept;
};
static_assert(sizeof(CStringData) == 12, "the block header is three 32-bit fields");

// The nil block: data length 0, m_nAllocLength -1, m_nRefs -1, and 8 zero
// bytes, an empty text of every character width.
struct CStaticNilStringData : CStringData {
  CStaticNilStringData() : CStringData(0, -1, -1), m_achNil{} {}
  uint8_t m_achNil[8];
};
static_assert(sizeof(CStaticNilStringData) == 20, "the NUL bytes follow the header");

// The string manager: allocates, resizes, wipes and frees blocks. A class of
// static functions; `nCharSize` is 1, 2 or 4. Never raises an exception.
// Thread-safe: each call touches only the block it is given.
class CTavStringMgr {
 public:
  // When on, a string that lets go of an unshared block zero-fills its
  // characters first. Off at start; set it before other threads run.
  static bool s_bWipeoutOnFree;

  // A new unique block with room for at least nChars characters (capacity by
  // the size rule), data length 0, characters not initialised. Null when
  // memory runs out or the capacity would not fit 32 bits. Fatal assertion
  // "nChars >= 0" (null for a negative count).
  static CStringData* Allocate(int nChars, int nCharSize);
  // Resizes an unshared block, in place or by moving it, to the capacity of
  // the size rule for nChars; keeps length, count and characters. Returns
  // the (possibly moved) block, or null when memory runs out, the old block
  // then staying valid and unchanged. Fatal assertions "nChars > 0" and
  // "!pData->IsShared()" (null when refused); a static block gives null.
  static CStringData* Reallocate(CStringData* pData, int nChars, int nCharSize);
  // The capacity `Allocate` gives for nChars characters (a negative count
  // counts as 0; a capacity beyond 32 bits gives INT32_MAX).
  static int GetRequiredAllocLength(int nChars, int nCharSize);
  // Returns a block to the heap.
  static void Free(CStringData* pData);
  // Zero-fills the m_nAllocLength characters of a block that is neither
  // shared nor static; leaves other blocks alone.
  static void WipeoutData(CStringData* pData, int nCharSize);
  // The nil block, created once, thread-safely, on the first call, and
  // never freed. Both names return the same block.
  static CStringData* GetNilData();
  static CStringData* GetNilString() { return GetNilData(); }
};

inline int32_t CStringData::LoadRefs() const noexcept {
  // Atomic even for the owner's own tests: a copy on another thread may be
  // dropping its reference at this moment.
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(m_nRefs)).load();
}

inline bool CStringData::IsNil() const noexcept { return this == CTavStringMgr::GetNilData(); }

inline void CStringData::AddRef() noexcept {
  if (!IsStatic()) std::atomic_ref<int32_t>(m_nRefs).fetch_add(1);
}

inline void CStringData::Release() noexcept {
  if (IsStatic()) return;
  if (std::atomic_ref<int32_t>(m_nRefs).fetch_sub(1) - 1 <= 0) CTavStringMgr::Free(this);
}

// The bare empty text of small strings of 8-bit and 16-bit characters.
template <typename T>
class CSmallStringT {
 public:
  // The address of a static pointer to an empty NUL-terminated text.
  static const T* const* GetNilString() { return &s_pszNilString; }

 private:
  static constexpr T s_szNil[1] = {0};
  static constexpr const T* s_pszNilString = s_szNil;
};

// ---------------------------------------------------------------------------
// The string class

template <typename T>
class CStringT {
  static_assert(std::is_same_v<T, char> || std::is_same_v<T, char16_t> || std::is_same_v<T, int>,
                "CStringT holds char, char16_t or int characters");

 public:
  using CharType = T;
  // One pointer to a counted block: containers may move strings bytewise.
  using tav_relocatable = std::true_type;

  // --- Construction (tav-string-buffer.h) ---------------------------------

  // The empty string (the nil block).
  CStringT() noexcept { InitEmpty(); }
  // Shares the source's block, or, when that block is locked, takes a copy
  // of its characters (see the memory note at the top).
  CStringT(const CStringT& strSrc);
  // A NUL-terminated text; null or empty gives the empty string, and so does
  // running out of memory.
  CStringT(const T* psz);
  // The first nLength characters of pch, NULs included. Fatal assertion
  // "pch!=NULL" when nLength is not 0 and pch is null, the manager's
  // "nChars >= 0" for a negative count; both give the empty string, and so
  // does running out of memory.
  CStringT(const T* pch, int nLength);
  // nLength copies of ch. Fatal assertion "nLength >= 0"; 0, a negative
  // count or running out of memory gives the empty string.
  CStringT(T ch, int nLength);
  ~CStringT() { ReleaseData(GetData()); }

  // Shares the source's block; copies the characters into this string's
  // block instead when that one is locked. Assigning a string to itself, or
  // a string on the same block, changes nothing.
  CStringT& operator=(const CStringT& strSrc);
  // Sets a NUL-terminated text (null: empty).
  CStringT& operator=(const T* psz) {
    if (!SetString(psz)) ReportNoBuffer();
    return *this;
  }

  // Sets the contents to a NUL-terminated text (null: empty).
  bool SetString(const T* psz) { return SetString(psz, StringLength(psz)); }
  // Sets the contents to nLength characters of pch, which may point into
  // this string's own characters. Fatal assertion
  // "nLength==0 || (pch!=NULL && nLength>=0)". An empty text empties the
  // string (a locked block stays attached with length 0). Returns false
  // when memory runs out, the string then unchanged.
  bool SetString(const T* pch, int nLength);

  // --- Access ---------------------------------------------------------------

  int GetLength() const noexcept { return GetData()->m_nDataLength; }
  bool IsEmpty() const noexcept { return GetLength() == 0; }
  // The characters, NUL-terminated at the length; never null. Valid until
  // the string next changes.
  operator const T*() const noexcept { return m_pszData; }
  const T* GetRawString() const noexcept { return m_pszData; }
  const T* GetStringWithTrailingZero() const noexcept { return m_pszData; }
  // The capacity: characters that fit without a new block (0 on the nil
  // block).
  int GetAllocLength() const noexcept { return GetAllocLength(GetData()); }
  // The block header in front of the characters.
  CStringData* GetData() const noexcept {
    return reinterpret_cast<CStringData*>(reinterpret_cast<char*>(m_pszData) - sizeof(CStringData));
  }
  // The same, with the fatal assertion "!pData->IsNil()".
  CStringData* GetDataNotNil() const;

  // --- Buffer access --------------------------------------------------------
  //
  // Direct writing: `GetBuffer` gives a writable buffer, the caller writes
  // at most GetAllocLength() characters and ends with `ReleaseBuffer`,
  // `ReleaseBufferSetLength` or `SetLength`. The buffer is valid until the
  // string next changes.

  // Makes the block writable with room for at least nLength characters
  // (copy-on-write, growth rule). False when memory runs out (unchanged).
  bool Preallocate(int nLength) { return PrepareWrite(nLength); }
  // `Preallocate` with nMinBufferLength, then the characters; null when
  // memory runs out. The length does not change.
  T* GetBuffer(int nMinBufferLength);
  // The characters, after taking a private copy (no extra room) when the
  // block is shared or static; null when memory runs out.
  T* GetBuffer();
  // `GetBuffer` with nLength, then `SetLength` with nLength; null when
  // memory runs out.
  T* GetBufferSetLength(int nLength);
  // Sets the length of a block made writable and writes the NUL there.
  // Fatal assertions "nLength >= 0" and "nLength <= GetAllocLength(pData)"
  // (the block's own check refuses the nil block); refused: nothing stored.
  void SetLength(int nLength);
  // Ends direct writing with nNewLength characters; a negative value
  // measures up to the NUL within the capacity (fatal assertion
  // "m_pszData[nNewLength]=='\0'" when there is none). 0 lets go of the
  // block (also of a locked one); otherwise an oversized block is trimmed
  // to the size rule (kept when that fails).
  void ReleaseBuffer(int nNewLength = -1);
  // Ends direct writing with nNewLength characters, keeping the capacity;
  // 0 empties the string. Fatal assertion "nNewLength >= 0".
  void ReleaseBufferSetLength(int nNewLength);
  // Cuts the string to nNewLength characters (nothing when it is not
  // shorter). A shared block is replaced by a private copy; otherwise the
  // capacity stays. Fatal assertion "!pData->IsNil()" for a negative length
  // on an empty string.
  void Truncate(int nNewLength);
  // Makes the string empty: back to the nil block, except a locked block,
  // which stays attached with length 0.
  void Empty();
  // Gives back spare capacity beyond the size rule for the length; leaves
  // locked blocks alone and keeps the block when shrinking fails.
  void FreeExtra();
  // Locks the string to a private block (taking a copy first when the block
  // is shared, static or of capacity 0) and returns its characters; null
  // when memory runs out. The lock lasts until the string lets go of the
  // block: `Empty`, `Truncate`, assignment and setting keep it.
  T* LockBuffer();

  // --- Editing (tav-string-edit.h) --------------------------------------
  //
  // Positions and counts are characters. A clamped position is one where a
  // negative value becomes 0 and one above the length becomes the length.

  // Appends nLength characters of pszSrc, which may lie inside this string.
  // Fatal assertions "nLength >= 0" and "pszSrc!=NULL" (nothing appended).
  // Inline when the block is writable and has room; the rest (unsharing,
  // growing, the checks) is `AppendSlow`.
  void Append(const T* pszSrc, int nLength) {
    CStringData* pData = GetData();
    const int nOldLength = pData->m_nDataLength;
    // A static block has a negative capacity and never passes the test.
    if (nLength > 0 && pszSrc != nullptr && nLength <= pData->m_nAllocLength - nOldLength &&
        !pData->IsShared()) {
      // The block stays where it is, so a source inside it is still valid;
      // the byte move allows it to overlap the destination.
      __builtin_memmove(m_pszData + nOldLength, pszSrc, static_cast<size_t>(nLength) * sizeof(T));
      pData->m_nDataLength = nOldLength + nLength;
      m_pszData[nOldLength + nLength] = 0;
      return;
    }
    AppendSlow(pszSrc, nLength);
  }
  // Appends a NUL-terminated text; null appends nothing.
  void Append(const T* psz) { Append(psz, StringLength(psz)); }
  void Append(const CStringT& str) { Append(str.m_pszData, str.GetLength()); }
  void AppendChar(T ch) {
    CStringData* pData = GetData();
    const int nOldLength = pData->m_nDataLength;
    if (nOldLength < pData->m_nAllocLength && !pData->IsShared()) {
      m_pszData[nOldLength] = ch;
      pData->m_nDataLength = nOldLength + 1;
      m_pszData[nOldLength + 1] = 0;
      return;
    }
    AppendCharSlow(ch);
  }
  CStringT& operator+=(const CStringT& str) {
    Append(str);
    return *this;
  }
  CStringT& operator+=(const T* psz) {
    Append(psz);
    return *this;
  }
  CStringT& operator+=(T ch) {
    AppendChar(ch);
    return *this;
  }
  // Inserts a NUL-terminated text (not inside this string) at the clamped
  // position iIndex; null or empty changes nothing. Returns the new length
  // (the old one when nothing was inserted).
  int Insert(int iIndex, const T* psz);
  // Inserts one character at the clamped position; returns the new length.
  int Insert(int iIndex, T ch);
  // Deletes nCount characters from iIndex (negative values count as 0, the
  // count is cut at the end). Returns the new length.
  int Delete(int iIndex, int nCount);
  // Replaces every occurrence of pszOld by pszNew (null: deleted) in one
  // pass, left to right, never inside an inserted text and never across a
  // NUL character. An empty or null pszOld changes nothing. Returns the
  // number of replacements; with none, the block is untouched.
  int Replace(const T* pszOld, const T* pszNew);
  // Replaces every chOld by chNew; returns the number replaced.
  int Replace(T chOld, T chNew);
  // Replaces nCount characters from nStart by the text (null: the range is
  // deleted); the count is cut at the end, negative values count as 0.
  // Fatal assertion "nStart<=nOldLength" (nothing changes). The text must
  // not lie inside this string.
  void Replace(int nStart, int nCount, const T* psz);
  // Removes every chRemove; returns the number removed.
  int Remove(T chRemove);
  // Overwrites one character. Fatal assertion
  // "iChar >= 0 && iChar < GetLength()" (nothing written).
  void SetAt(int iChar, T ch);
  // The character at iChar; the index equal to the length gives the NUL.
  // Fatal assertion "(iChar >= 0) && (iChar <= GetLength())" (0 returned).
  T GetAt(int iChar) const;
  T operator[](int iChar) const { return GetAt(iChar); }

  // --- Comparison and case (tav-string-compare.h) -----------------------
  //
  // Ordinal comparisons take characters as unsigned values up to the first
  // difference or the common NUL (a NUL inside a string ends them); the
  // result is the difference of the first unequal pair. 8-bit strings fold
  // ASCII letters only, 16-bit strings fold by the Unicode case tables.
  // REQUIRES: psz is not null.

  int Compare(const T* psz) const;
  int CompareNoCase(const T* psz) const;
  // 16-bit only: the same order as `Compare`, respectively `CompareNoCase`.
  // Member templates, so that the explicit instantiation of the 8-bit
  // string does not instantiate them (they exist for 16-bit strings only).
  template <typename U = T>
    requires std::is_same_v<U, char16_t>
  int Collate(const U* psz) const;
  template <typename U = T>
    requires std::is_same_v<U, char16_t>
  int CollateNoCase(const U* psz) const;
  template <typename U = T>
    requires std::is_same_v<U, char16_t>
  int WordCompare(const U* psz) const;
  template <typename U = T>
    requires std::is_same_v<U, char16_t>
  int WordCompareNoCase(const U* psz) const;
  bool IsEqual(const T* psz) const { return Compare(psz) == 0; }
  // Equal lengths first, then the characters.
  bool IsEqual(const CStringT& str) const;
  bool IsEqualNoCase(const T* psz) const;
  // Equal lengths first, then the characters over the length, ignoring case.
  bool IsEqualNoCase(const CStringT& str) const;

  // Maps the string in place; a string that the mapping does not change is
  // not touched (a shared block stays shared).
  CStringT& MakeLower();
  CStringT& MakeUpper();
  // A mapped copy; this string is unchanged.
  CStringT ToLower() const;
  CStringT ToUpper() const;
  static T XCharToLower(T ch);
  static T XCharToUpper(T ch);
  // Maps nChars characters of pch in place; returns pch.
  static T* ConvertCharsToLowerCase(T* pch, int nChars);
  static T* ConvertCharsToUpperCase(T* pch, int nChars);

  // --- Formatting (tav-string-format.h), 8-bit and 16-bit ------------------
  //
  // printf-style, by the engine of tav-format.h. The text is measured first
  // and then written into a buffer of that size. REQUIRES: no argument
  // points into this string's own characters.

  // Replaces the contents by the formatted text. Fatal assertion
  // "pszFormat!=NULL"; a format the engine refuses is the soft assertion
  // "nLength>=0" and leaves the string unchanged.
  CStringT& Format(const T* pszFormat, ...) requires(!std::is_same_v<T, int>);
  // Appends the formatted text. Fatal assertion "pszFormat!=NULL"; a format
  // the engine refuses is the fatal assertion "nAppendLength>=0" and
  // appends nothing.
  CStringT& AppendFormat(const T* pszFormat, ...) requires(!std::is_same_v<T, int>);
  void FormatV(const T* pszFormat, va_list args) requires(!std::is_same_v<T, int>);
  void AppendFormatV(const T* pszFormat, va_list args) requires(!std::is_same_v<T, int>);
  // The number of characters the format produces (an upper bound for
  // numbers); negative for a bad format. Consumes args. A plan given is
  // filled for a following `FormatStringV` of the same format and a copy of
  // the same list.
  static int GetFormattedStringLength(const T* pszFormat, va_list args,
                                      CTavFormatPlan* pPlan = nullptr)
    requires(!std::is_same_v<T, int>);
  // Formats into pszBuffer of nBufferSize characters (counting the NUL).
  // Returns the characters written, or -1 for a bad format or when the text
  // and its NUL did not fit. Consumes args. A plan is the one that
  // `GetFormattedStringLength` filled for this format and list, or null.
  static int FormatStringV(T* pszBuffer, int nBufferSize, const T* pszFormat, va_list args,
                           CTavFormatPlan* pPlan = nullptr) requires(!std::is_same_v<T, int>);

  // --- Searching, extraction and trimming (tav-string-search.h) -----------
  //
  // Positions are indexes from 0; -1 means not found. Members that take a
  // text stop at its first NUL; members that scan the string's characters
  // themselves look at every character up to the length. Substrings that cover
  // the whole string share its block.

  // The first ch at or after iStart (NULs inside the string included).
  // Fatal assertion "iStart >= 0" (-1 returned).
  int Find(T ch, int iStart = 0) const;
  // The first occurrence of psz at or after iStart, searched up to the
  // string's first NUL; an empty text gives iStart, a null one -1. Fatal
  // assertion "iStart >= 0" (-1 returned).
  int Find(const T* psz, int iStart = 0) const;
  // `Find` ignoring case (ASCII for 8-bit, the Unicode tables for 16-bit),
  // over every character up to the length. Fatal assertion "iStart >= 0".
  int FindNoCase(const T* psz, int iStart) const;
  // The first character at or after iStart that belongs to pszCharSet (a
  // NUL inside the string belongs to every set). Fatal assertions
  // "iStart >= 0" and "pszCharSet!=NULL" (-1 returned).
  int FindOneOf(const T* pszCharSet, int iStart = 0) const;
  // The last ch.
  int ReverseFind(T ch) const;

  // The characters from iFirst to the end (a negative iFirst: all).
  CStringT Mid(int iFirst) const;
  // nCount characters from iFirst, both clamped to the string.
  CStringT Mid(int iFirst, int nCount) const;
  CStringT Left(int nCount) const;
  CStringT Right(int nCount) const;
  // The leading run of characters that belong to pszCharSet (up to the first
  // NUL). Fatal assertion "pszCharSet!=NULL" (empty result).
  CStringT SpanIncluding(const T* pszCharSet) const;
  // The next token delimited by characters of pszTokens, starting at iStart,
  // which moves past the token's delimiter; at the end iStart becomes -1 and
  // the result is empty. With a null or empty set the text from iStart up
  // to its first NUL is returned and iStart stays. Fatal assertion
  // "iStart >= 0" (iStart becomes -1). Loop until iStart is -1.
  CStringT Tokenize(const T* pszTokens, int& iStart) const;

  // Trimming removes white space (`IsSpace`), a repeated character, or any
  // character of a set (null or empty: nothing) from the end, the start or
  // both; it returns the string itself and leaves a string with nothing to
  // trim untouched.
  CStringT& TrimLeft();
  CStringT& TrimLeft(T chTarget);
  CStringT& TrimLeft(const T* pszTargets);
  CStringT& TrimRight();
  CStringT& TrimRight(T chTarget);
  CStringT& TrimRight(const T* pszTargets);
  CStringT& Trim();
  CStringT& Trim(T chTarget);
  CStringT& Trim(const T* pszTargets);
  // True when every character is white space, and for the empty string.
  bool IsAllSpace() const;

  // --- Character primitives ---------------------------------------------

  // White space: tab, line feed, vertical tab, form feed, carriage return
  // and blank for 8-bit; the Unicode white-space table for 16-bit.
  static bool IsSpace(T ch);
  // The length of a NUL-terminated text (0 for null), or at most nMax.
  static int StringLength(const T* psz) { return static_cast<int>(tav_strlen(psz)); }
  static int StringLength(const T* psz, int nMax) {
    return static_cast<int>(tav_strnlen(psz, static_cast<unsigned long>(nMax)));
  }
  // Copies nChars characters into pchDest, which holds nDestLen; the
  // overlapped form allows overlapping ranges.
  static void CopyChars(T* pchDest, size_t nDestLen, const T* pchSrc, int nChars);
  static void CopyCharsOverlapped(T* pchDest, size_t nDestLen, const T* pchSrc, int nChars);
  static const T* StringFindChar(const T* psz, T ch) { return tav_strchr(psz, ch); }
  static const T* StringFindString(const T* psz, const T* pszSub) {
    return tav_strstr(psz, pszSub);
  }
  static int StringSpanIncluding(const T* psz, const T* pszSet) {
    return static_cast<int>(tav_strspn(psz, pszSet));
  }
  static int StringSpanExcluding(const T* psz, const T* pszSet) {
    return static_cast<int>(tav_strcspn(psz, pszSet));
  }

 private:
  bool Init(const T* pch, int nLength);
  void InitEmpty() noexcept { Attach(CTavStringMgr::GetNilData()); }
  void Attach(CStringData* pData) noexcept { m_pszData = GetWritableString(pData); }
  void AppendSlow(const T* pszSrc, int nLength);
  void AppendCharSlow(T ch);
  bool PrepareWrite(int nLength);
  bool PrepareWrite2(int nLength, bool bFork);
  bool Fork(int nLength);
  void TrimRightCount(int nKeep);
  void TrimLeftCount(int nRemove);
  static int CountHits(const T* psz, int nLength, const T* pszOld, int nOld);
  static T* ReplaceHits(T* pszBuffer, int nLength, int nCap, const T* pszOld, int nOld,
                        const T* pszNew, int nNew);

  static CStringData* AllocData(int nLength);
  static CStringData* AllocDataAndCopyChars(const T* pch, int nLength);
  static CStringData* CloneData(CStringData* pData);
  static void ReleaseData(CStringData* pData);
  static int GetAllocLength(const CStringData* pData) {
    return pData->IsStatic() ? pData->m_nDataLength : pData->m_nAllocLength;
  }
  static int GetDataLength(const CStringData* pData) { return pData->m_nDataLength; }
  static bool IsDataEmpty(const CStringData* pData) { return pData->m_nDataLength == 0; }
  static const T* GetRawString(const CStringData* pData) {
    return static_cast<const T*>(pData->data());
  }
  static T* GetWritableString(CStringData* pData) { return static_cast<T*>(pData->data()); }
  // The offset of pch from pchBase in characters, as an unsigned number: a
  // pointer before pchBase gives a huge offset.
  static size_t OffsetOf(const T* pch, const T* pchBase) {
    return (reinterpret_cast<uintptr_t>(pch) - reinterpret_cast<uintptr_t>(pchBase)) / sizeof(T);
  }
  // Reports a buffer that could not be had for lack of memory.
  static void ReportNoBuffer() { TAV_ASSERT_EX(false, 0, "pszBuffer != NULL", 1); }

  T* m_pszData;  // the characters of the block; never null
};

}  // namespace TAV

// Process-wide empty strings, for wherever an empty string reference is
// wanted. Built with the program's static objects.
extern const TAV::CStringT<char> strEmptyA;
extern const TAV::CStringT<char16_t> strEmpty;

#include "portable/core/tav-string-buffer.h"
#include "portable/core/tav-string-compare.h"
#include "portable/core/tav-string-edit.h"
#include "portable/core/tav-string-format.h"
#include "portable/core/tav-string-search.h"

namespace TAV {
extern template class CStringT<char>;
extern template class CStringT<char16_t>;
}  // namespace TAV
