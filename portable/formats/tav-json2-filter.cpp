// tav-json2-filter.cpp: filtering a JSON value by path queries.
//
// Each query walks the tree level by level from the given value; every
// value it passes through is visited, and the union of the visited sets is
// kept when the value is pruned at the end. Nothing is pruned unless every
// query parsed as far as its walk went.

#include <unordered_set>
#include <vector>

#include "portable/formats/tav-json2-util.h"

namespace {

using TAV::CStringT;
using CValue = JSON2Document::CValue;
using CValueSet = std::unordered_set<const CValue*>;

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Compares name by name and stops at the first match, so a name listed twice in a query cannot
// select the same property twice.
bool InNames(const TAV::CTavList<CStringT<char>>& names, const CStringT<char>& sName) {
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    if (names.GetNext(pos) == sName) return true;
  }
  return false;
}

// Every property value or element of `pV`.
void AddChildren(const CValue* pV, std::vector<const CValue*>& next) {
  const JSON2Document::CPropList* pProps = nullptr;
  const JSON2Document::CValueList* pElems = nullptr;
  if (pV->GetPropList(pProps)) {
    for (__POSITION* pos = pProps->GetHeadPosition(); pos != nullptr;) {
      const CValue* p = pProps->GetNext(pos)->m_pValue;
      if (p != nullptr) next.push_back(p);
    }
  } else if (pV->GetArray(pElems)) {
    for (__POSITION* pos = pElems->GetHeadPosition(); pos != nullptr;) {
      const CValue* p = pElems->GetNext(pos);
      if (p != nullptr) next.push_back(p);
    }
  }
}

// One step of the walk for the segment just parsed.
void Step(const TavJsonPathQuery& q, const CValue* pV, CValueSet& visited,
          std::vector<const CValue*>& next) {
  // The value is marked before its kind is checked, so it stays even when the segment does not fit
  // it: with `$['a']['b']` on {"a":5} the number is kept although it has no properties.
  visited.insert(pV);
  const JSON2Document::CPropList* pProps = nullptr;
  CStringT<char> sName;
  switch (q.m_eSegment) {
    case TavJsonPathQuery::enNames:
      if (!pV->GetPropList(pProps)) return;
      for (__POSITION* pos = pProps->GetHeadPosition(); pos != nullptr;) {
        const JSON2Document::CObjProp* p = pProps->GetNext(pos);
        if (p->m_pName != nullptr && p->m_pName->GetString(sName) && InNames(q.m_names, sName) &&
            p->m_pValue != nullptr) {
          next.push_back(p->m_pValue);
        }
      }
      return;
    case TavJsonPathQuery::enIndex:
      if (!pV->IsArray()) return;
      if (const CValue* p = pV->GetAt(q.m_nIndex)) {
        next.push_back(p);
      } else {
        // An array without the wanted element loses its own mark again. With `$['a'][5]` on
        // {"a":[1,2]} the array is therefore pruned, unless another query marks it, while the
        // object around it stays.
        visited.erase(pV);
      }
      return;
    case TavJsonPathQuery::enWildcard:
    // Past the end of the query each further round behaves like a wildcard, so everything below
    // the last match is marked down to the leaves and a match is kept whole.
    case TavJsonPathQuery::enEnd:
      AddChildren(pV, next);
      return;
    case TavJsonPathQuery::enRoot:
      return;
  }
}

// Walks one query; false with the message on a parse error.
bool WalkQuery(const CValue* pValue, const CStringT<char>& sQuery, int nQuery, CValueSet& keep,
               CStringT<char>& sErr) {
  TavJsonPathQuery q(sQuery);
  CStringT<char> sMsg;
  if (!q.ParseNextSegment(sMsg)) {
    sErr.Format("bad query %d: %s", nQuery, static_cast<const char*>(sMsg));
    return false;
  }
  // An empty or blank query parses successfully as `enEnd`, so it is this test that rejects it.
  if (q.m_eSegment != TavJsonPathQuery::enRoot) {
    sErr.Format("bad query %d: expected root-identifier ($)", nQuery);
    return false;
  }
  // The set belongs to this one query: the erase in `Step` must not take away a mark that an
  // earlier query has already put into `keep`.
  CValueSet visited;
  std::vector<const CValue*> current{pValue};
  // One segment is parsed per round and applied to the whole level. The loop ends when a level
  // selects nothing, so later text is not parsed: `$['x'][` succeeds on an object without "x".
  // After the last segment the parser keeps returning true with `enEnd`, and the leaves end the
  // walk.
  while (!current.empty()) {
    if (!q.ParseNextSegment(sMsg)) {
      sErr.Format("bad query %d: %s", nQuery, static_cast<const char*>(sMsg));
      return false;
    }
    std::vector<const CValue*> next;
    for (const CValue* p : current) Step(q, p, visited, next);
    current.swap(next);
  }
  keep.insert(visited.begin(), visited.end());
  return true;
}

// Removes every value below `pV` that is not kept.
void Prune(CValue* pV, const CValueSet& keep) {
  // The children are copied out first, because `Remove` below would otherwise change the list
  // while a position in it is still in use.
  std::vector<CValue*> children;
  JSON2Document::CPropList* pProps = nullptr;
  JSON2Document::CValueList* pElems = nullptr;
  if (pV->GetPropList(pProps)) {
    for (__POSITION* pos = pProps->GetHeadPosition(); pos != nullptr;) {
      CValue* p = pProps->GetNext(pos)->m_pValue;
      if (p != nullptr) children.push_back(p);
    }
  } else if (pV->GetArray(pElems)) {
    for (__POSITION* pos = pElems->GetHeadPosition(); pos != nullptr;) {
      CValue* p = pElems->GetNext(pos);
      if (p == nullptr) continue;
      // The parent is set before the second loop may call `Remove` on the element, so that call
      // finds `pV` as its parent.
      p->SetParent(pV);
      children.push_back(p);
    }
  }
  for (CValue* p : children) {
    // A removed value is not entered, and its pointer must not be used after the call. Recursion
    // follows kept values, as deep as the tree is nested.
    if (keep.count(p) == 0) {
      p->Remove();
    } else {
      Prune(p, keep);
    }
  }
}

}  // namespace

bool TavFilterJson(CValue* pValue, const TAV::CTavList<TAV::CStringT<char>>& queries,
                   TAV::CStringT<char>& sErr) {
  // The given value is kept from the start, so it survives itself whatever the queries select.
  // With an empty query list everything below it is removed.
  CValueSet keep{pValue};
  int nQuery = 0;
  for (__POSITION* pos = queries.GetHeadPosition(); pos != nullptr; nQuery++) {
    // Leaving here, before `Prune`, is what keeps the tree unchanged when one query is bad. The
    // number in the message counts from 0.
    if (!WalkQuery(pValue, queries.GetNext(pos), nQuery, keep, sErr)) return false;
  }
  Prune(pValue, keep);
  return true;
}

// ---------------------------------------------------------------------------
// The query parser

bool TavJsonPathQuery::SkipWhitespace() {
  while (m_nPos < m_sQuery.GetLength() && IsBlank(m_sQuery[m_nPos])) m_nPos++;
  return m_nPos < m_sQuery.GetLength();
}

bool TavJsonPathQuery::ParseStringLiteral(char chQuote, TAV::CStringT<char>& sName,
                                          TAV::CStringT<char>& sErr) {
  // `m_nPos` is already past the opening quote. The next equal quote ends the name and a backslash
  // has no special meaning, so a name holding one kind of quote has to be put between the other
  // kind.
  int nEnd = m_sQuery.Find(chQuote, m_nPos);
  if (nEnd < 0) {
    sErr.Format("unmatched %c", chQuote);
    return false;
  }
  sName = m_sQuery.Mid(m_nPos, nEnd - m_nPos);
  m_nPos = nEnd + 1;
  return true;
}

void TavJsonPathQuery::ParseNumber(char chFirst, int& nIndex) {
  long long n = chFirst - '0';
  while (m_nPos < m_sQuery.GetLength() && IsDigit(m_sQuery[m_nPos])) {
    // Growth stops once the limit is passed, so `n` stays below 2^35 and cannot overflow, but the
    // remaining digits are still consumed. "99999999999" stops at 9999999999 and yields
    // 2147483647.
    if (n <= INT32_MAX) n = n * 10 + (m_sQuery[m_nPos] - '0');
    m_nPos++;
  }
  nIndex = n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

bool TavJsonPathQuery::ParseNextSegment(TAV::CStringT<char>& sErr) {
  // Results of the previous segment are cleared first. At the end of the text the call returns
  // with `enEnd` and can be repeated any number of times.
  m_eSegment = enEnd;
  m_names.RemoveAll();
  m_nIndex = 0;
  if (!SkipWhitespace()) return true;
  char ch = m_sQuery[m_nPos++];
  if (ch == '$') {
    m_eSegment = enRoot;
    return true;
  }
  if (ch != '[') {
    sErr.Format("expected [, got '%c'", ch);
    return false;
  }
  const char* pszEof = "expected name-selector/index-selector, got EOF";
  if (!SkipWhitespace()) {
    sErr = pszEof;
    return false;
  }
  ch = m_sQuery[m_nPos++];
  if (ch == '*') {
    m_eSegment = enWildcard;
  } else if (IsDigit(ch)) {
    m_eSegment = enIndex;
    ParseNumber(ch, m_nIndex);
  } else if (ch == '\'' || ch == '"') {
    m_eSegment = enNames;
    for (;;) {
      CStringT<char> sName;
      if (!ParseStringLiteral(ch, sName, sErr)) return false;
      m_names.AddTail(sName);
      // Without a comma the position stays on the next character, which the shared check for "]"
      // below then examines; the end of the text is reported there too.
      if (!SkipWhitespace() || m_sQuery[m_nPos] != ',') break;
      m_nPos++;
      if (!SkipWhitespace()) {
        sErr = "expected EOF after ,";
        return false;
      }
      // `ch` takes over the new quote, so each name may use its own kind, as in `['a',"b"]`.
      ch = m_sQuery[m_nPos++];
      if (ch != '\'' && ch != '"') {
        sErr.Format("expected a quoted name after ',', got '%c'", ch);
        return false;
      }
    }
  } else {
    sErr.Format("unsupported selector type starting with '%c'", ch);
    return false;
  }
  if (!SkipWhitespace()) {
    sErr = pszEof;
    return false;
  }
  if (m_sQuery[m_nPos] != ']') {
    sErr = "missing closing ]";
    return false;
  }
  m_nPos++;
  return true;
}
