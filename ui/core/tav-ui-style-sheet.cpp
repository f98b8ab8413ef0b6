// tav-ui-style-sheet.cpp: building, parsing and matching of style rules.
//
// Rules are registered under their subject class: plain selectors in the
// class rule map (key: the class, or the pseudo-class definition), chained
// selectors in the chained rule map under the class and the chain key.
// A lookup visits only the element's own classes (and the universal
// class), so its cost follows the element, not the sheet. Chains are
// matched greedily from the innermost ancestor outward without
// backtracking, as the rules have always been matched.
#include "ui/core/tav-ui-style-sheet.h"

#include <string>
#include <vector>

#include "ui/core/tav-ui-style-sheet-fluent.h"

#include "portable/core/tav-base.h"
#include "portable/core/tav-sort-array.h"
#include "portable/core/tav-string-util.h"

// Turns a sequence of builder calls into numbered property sets and works out which of them apply
// to an element path. Class opens a slot in m_rules, AssignCurrentStyleToClass files the slot's
// index under the finished selector, and Prop fills the slot; m_stage tells which call may come
// next. GetStyle asks SelectRules for the matching indexes, caches them in m_lookups and overlays
// the sets in that order, so later ones win. Cached lists hold indexes, so the building calls
// clear m_lookups. Control characters 1 to 4 mark structure inside names and keys.
const char* const kTavUIUniversalClass = "\3__ALL__";
const char* const kTavUIRootClass = "\3__TOP__";
const char* const kTavUILevelSeparator = "\3.";
const char* const kTavUITextClass = "\3__TEXT__";
const char* const kTavUITableClass = "\3__TABLE__";
const char* const kTavUIButtonClass = "\3__BUTTON__";
const char* const kTavUIEditClass = "\3__EDIT__";
const char* const kTavUIPictureClass = "\3__PICTURE__";
const char* const kTavUIListClass = "\3__LIST__";
const char* const kTavUIListViewClass = "\3__LISTVIEW__";
const char* const kTavUIListViewHeaderClass = "\3__LVHEADER__";
const char* const kTavUIListViewCellClass = "\3__LVCELL__";

namespace {

using CStr = TAV::CStringT<char>;

bool IsSeparator(const CStr& s) { return s == kTavUILevelSeparator; }

}  // namespace

// Id 7 gives character 3 followed by "__ID__7". The leading control character keeps it apart from
// a class plainly named "__ID__7".
TAV::CStringT<char> TavUIStyleSelectorFromID(int nId) {
  CStr s;
  s.Format("%s%d", "\3__ID__", nId);
  return s;
}

// Writes the items from head to tail, each in brackets, so a path of "a" and "b" reads "[a][b]";
// an empty list gives an empty string.
TAV::CStringT<char16_t> TavUIStyleSelectorToString(const TAV::CTavList<TAV::CStringT<char>>& list) {
  TAV::CStringT<char16_t> s;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    s.AppendFormat(u"[%S]", static_cast<const char*>(list.GetNext(pos)));
  }
  return s;
}

// --- Records

CTavUIStyleSheetBase::CParent::CParent(const TAV::CStringT<char>& sName, bool bChild)
    : m_sName(sName), m_bChild(bChild), m_bUniversal(sName.Find(kTavUIUniversalClass) >= 0) {}

// Copy of a whole sheet assigns chain entries by value and lands here; the parents, the rule
// indexes and the pseudo-class pair must move together to describe one selector.
CTavUIStyleSheetBase::CChildStyle& CTavUIStyleSheetBase::CChildStyle::operator=(
    const CChildStyle& other) {
  if (this == &other) return *this;
  m_parents.Copy(other.m_parents);
  m_rules.Copy(other.m_rules);
  m_bHasPseudoClass = other.m_bHasPseudoClass;
  m_cPseudoClass = other.m_cPseudoClass;
  return *this;
}

// --- Whole sheets

CTavUIStyleSheetBase::CTavUIStyleSheetBase() : m_parents(10) {}

CTavUIStyleSheetBase::CTavUIStyleSheetBase(const CTavUIStyleSheetBase& other)
    : CTavUIStyleSheetBase() {
  Copy(other);
}

CTavUIStyleSheetBase::~CTavUIStyleSheetBase() {}

// Clones each property set into the slot with the same number, so the index lists can be taken
// over unchanged. The other sheet must not be this one, because the own rules are emptied before
// the other's are read.
void CTavUIStyleSheetBase::Copy(const CTavUIStyleSheetBase& other) {
  m_lookups.clear();
  m_rules.RemoveAll();
  m_rules.SetCount(other.m_rules.GetCount());
  for (size_t i = 0; i < other.m_rules.GetCount(); i++) {
    const CTavUIStylePropertySet* pSet = other.m_rules[i];
    // An empty slot stays empty but keeps its number; closing the gap would shift the indexes
    // stored in the rule maps.
    if (pSet != nullptr) m_rules[i] = new CTavUIStylePropertySet(*pSet);
  }
  m_classRules.RemoveAll();
  for (__POSITION* pos = other.m_classRules.GetStartPosition(); pos != nullptr;) {
    auto* pPair = other.m_classRules.GetNext(pos);
    m_classRules[pPair->m_key].Copy(pPair->m_value);
  }
  m_chainedRules.RemoveAll();
  for (__POSITION* pos = other.m_chainedRules.GetStartPosition(); pos != nullptr;) {
    auto* pPair = other.m_chainedRules.GetNext(pos);
    CChainMap& chains = m_chainedRules[pPair->m_key];
    for (__POSITION* pos2 = pPair->m_value.GetStartPosition(); pos2 != nullptr;) {
      auto* pChain = pPair->m_value.GetNext(pos2);
      chains[pChain->m_key] = pChain->m_value;
    }
  }
  m_classPseudo.RemoveAll();
  for (__POSITION* pos = other.m_classPseudo.GetStartPosition(); pos != nullptr;) {
    auto* pPair = other.m_classPseudo.GetNext(pos);
    m_classPseudo[pPair->m_key].Copy(pPair->m_value);
  }
  m_parentPseudo.RemoveAll();
  for (__POSITION* pos = other.m_parentPseudo.GetStartPosition(); pos != nullptr;) {
    auto* pPair = other.m_parentPseudo.GetNext(pos);
    m_parentPseudo[pPair->m_key].Copy(pPair->m_value);
  }
  // The builder state comes along as well, so building can go on from the point the other sheet
  // had reached, even in the middle of a selector.
  m_stage = other.m_stage;
  m_sCurClassA = other.m_sCurClassA;
  m_parents.Copy(other.m_parents);
  m_bIsPseudoClass = other.m_bIsPseudoClass;
}

// Adds the other sheet's rules behind the own ones, which makes them win over own rules of the
// same group. It is accepted before any selector or after properties; a half-built selector would
// lose its slot as the last one, so that case asserts.
void CTavUIStyleSheetBase::Append(const CTavUIStyleSheetBase& other) {
  m_lookups.clear();
  if (m_stage == enSelector_none) {
    Copy(other);
    ClearSelector();
    return;
  }
  if (m_stage != enSelector_props) {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
    return;
  }
  // The shift for all imported indexes: with 3 own rules, the other's rule 0 becomes rule 3. It
  // has to be read before SetCount grows the array.
  const int n = m_rules.GetSize();
  m_rules.SetCount(static_cast<size_t>(n) + other.m_rules.GetCount());
  for (size_t i = 0; i < other.m_rules.GetCount(); i++) {
    const CTavUIStylePropertySet* pSet = other.m_rules[i];
    if (pSet != nullptr) m_rules[n + i] = new CTavUIStylePropertySet(*pSet);
  }
  for (__POSITION* pos = other.m_classRules.GetStartPosition(); pos != nullptr;) {
    auto* pPair = other.m_classRules.GetNext(pos);
    CIndexList& list = m_classRules[pPair->m_key];
    for (__POSITION* p = pPair->m_value.GetHeadPosition(); p != nullptr;) {
      list.AddTail(pPair->m_value.GetNext(p) + n);
    }
  }
  for (__POSITION* pos = other.m_chainedRules.GetStartPosition(); pos != nullptr;) {
    auto* pPair = other.m_chainedRules.GetNext(pos);
    for (__POSITION* pos2 = pPair->m_value.GetStartPosition(); pos2 != nullptr;) {
      auto* pChain = pPair->m_value.GetNext(pos2);
      CChildStyle& mine = m_chainedRules[pPair->m_key][pChain->m_key];
      // Empty parents mean that the [] above has just created the entry. An existing entry has the
      // same class and chain key, hence the same parents, and only gains rule indexes.
      if (mine.m_parents.IsEmpty()) mine.m_parents.Copy(pChain->m_value.m_parents);
      for (__POSITION* p = pChain->m_value.m_rules.GetHeadPosition(); p != nullptr;) {
        mine.m_rules.AddTail(pChain->m_value.m_rules.GetNext(p) + n);
      }
      mine.m_bHasPseudoClass = pChain->m_value.m_bHasPseudoClass;
      mine.m_cPseudoClass = pChain->m_value.m_cPseudoClass;
    }
  }
  // Both pseudo-class maps have to be merged as well, or PseudoClassesExist would answer no for
  // states that only the appended rules use.
  for (auto* pMap : {&other.m_classPseudo, &other.m_parentPseudo}) {
    auto& mine = pMap == &other.m_classPseudo ? m_classPseudo : m_parentPseudo;
    for (__POSITION* pos = pMap->GetStartPosition(); pos != nullptr;) {
      auto* pPair = pMap->GetNext(pos);
      for (__POSITION* p = pPair->m_value.GetHeadPosition(); p != nullptr;) {
        AddChar(mine[pPair->m_key], pPair->m_value.GetNext(p));
      }
    }
  }
}

// --- Building

void CTavUIStyleSheetBase::ClearSelector() {
  // Leaves m_stage and m_bIsPseudoClass alone; the flag has to outlast the selector so that Prop
  // can check the properties that follow.
  m_sCurClassA.Empty();
  m_parents.RemoveAll();
}

void CTavUIStyleSheetBase::EnsureCurrentStyle() {
  m_lookups.clear();
  // Adds an empty slot and no property set, so rules are numbered by the order in which their
  // selectors began.
  m_rules.Add();
}

// From none or props a new rule begins; from class the same rule gets another selector; from
// combinator the chain gets its next name. Class("a"), Class("b"), Prop thus files one slot under
// both "a" and "b".
void CTavUIStyleSheetBase::Class(const char* pszClass) {
  m_lookups.clear();
  switch (m_stage) {
    case enSelector_none:
    case enSelector_props:
      // Reset only for a new rule. In a group the flag stays set once one selector had a
      // pseudo-class, as all its selectors share the same properties.
      m_bIsPseudoClass = false;
      EnsureCurrentStyle();
      m_parents.RemoveAll();
      break;
    case enSelector_class:
      AssignCurrentStyleToClass();  // the group's next selector shares the rule
      ClearSelector();
      break;
    // The slot and the collected parents are kept; only the name after the combinator is still to
    // come.
    case enSelector_combinator:
      break;
    default:
      TAV_ASSERT_EX(false, 0, "FALSE", 1);
      return;
  }
  m_sCurClassA = pszClass;
  m_stage = enSelector_class;
}

// Puts the pseudo-class in front of the current name: 'h' on "info" gives character 4, 'h',
// "info". A name takes only one. The character must be above zero as a signed char, because
// ParseClassDef uses 0 for none.
void CTavUIStyleSheetBase::PseudoClass(char cPseudoClass) {
  m_lookups.clear();
  TAV_ASSERT_EX(m_stage == enSelector_class, 0, "m_stage == enSelector_class", 1);
  TAV_ASSERT_EX(!m_sCurClassA.IsEmpty(), 0, "!m_sCurClassA.IsEmpty()", 1);
  TAV_ASSERT_EX(!IsPseudoClassDef(m_sCurClassA), 0, "!IsPseudoClassDef(m_sCurClassA)", 1);
  TAV_ASSERT_EX(static_cast<signed char>(cPseudoClass) > 0, 0, "cPseudoClassId > 0", 1);
  // Repeats the asserted conditions, so if execution goes on after a failed assertion, the
  // selector stays as it was.
  if (m_stage != enSelector_class || m_sCurClassA.IsEmpty() || IsPseudoClassDef(m_sCurClassA) ||
      static_cast<signed char>(cPseudoClass) <= 0) {
    return;
  }
  m_sCurClassA = MakePseudoClassForClass(m_sCurClassA, cPseudoClass);
  m_bIsPseudoClass = true;
}

void CTavUIStyleSheetBase::Descendant() {
  m_lookups.clear();
  TAV_ASSERT_EX(m_stage == enSelector_class, 0, "m_stage == enSelector_class", 1);
  TAV_ASSERT_EX(!m_sCurClassA.IsEmpty(), 0, "!m_sCurClassA.IsEmpty()", 1);
  if (m_stage != enSelector_class || m_sCurClassA.IsEmpty()) return;
  // Parents are appended outermost first. The flag belongs to the parent and describes its
  // relation to the name that follows; false lets other levels lie between them.
  m_parents.AddTail(CParent(m_sCurClassA, false));
  m_sCurClassA.Empty();
  m_stage = enSelector_combinator;
}

void CTavUIStyleSheetBase::Child() {
  m_lookups.clear();
  TAV_ASSERT_EX(m_stage == enSelector_class, 0, "m_stage == enSelector_class", 1);
  TAV_ASSERT_EX(!m_sCurClassA.IsEmpty(), 0, "!m_sCurClassA.IsEmpty()", 1);
  if (m_stage != enSelector_class || m_sCurClassA.IsEmpty()) return;
  // True demands that the next name sits exactly one level below this parent.
  m_parents.AddTail(CParent(m_sCurClassA, true));
  m_sCurClassA.Empty();
  m_stage = enSelector_combinator;
}

// Files the current selector but keeps its name, parents and stage, so that it can be extended.
// Button() in the fluent sheet uses this: the slot is filed under the button class, then again
// under the chain from the button to the universal class.
void CTavUIStyleSheetBase::DuplicateLastSelector() {
  m_lookups.clear();
  TAV_ASSERT_EX(m_stage == enSelector_class, 0, "m_stage == enSelector_class", 1);
  if (m_stage != enSelector_class) return;
  AssignCurrentStyleToClass();
}

void CTavUIStyleSheetBase::Prop() {
  m_lookups.clear();
  switch (m_stage) {
    case enSelector_none:
      // Properties set before any selector form a rule for the universal class.
      m_sCurClassA = kTavUIUniversalClass;
      EnsureCurrentStyle();
      AssignCurrentStyleToClass();
      ClearSelector();
      break;
    case enSelector_class:
      // The last selector of a group is filed only here; the earlier ones were filed by the
      // following Class call.
      AssignCurrentStyleToClass();
      ClearSelector();
      break;
    case enSelector_props:
      break;
    default:
      TAV_ASSERT_EX(false, 0, "FALSE", 1);
      break;
  }
  m_stage = enSelector_props;
  // The slot of a rule gets its set here; a slot registered without any
  // following property stays empty and lookups skip it.
  if (m_rules.GetSize() == 0) EnsureCurrentStyle();
  // The set is created once, with the first property; later properties of the rule find it and add
  // to it.
  CPtr<CTavUIStylePropertySet>& last = m_rules[m_rules.GetCount() - 1];
  if (static_cast<CTavUIStylePropertySet*>(last) == nullptr) last = new CTavUIStylePropertySet();
}

void CTavUIStyleSheetBase::Prop(int nId, const CTavUIVariant& value) {
  m_lookups.clear();
  // The flag lasts from the selector to the start of the next rule, so each property set through
  // this overload is checked, not just the first.
  TAV_ASSERT_EX(!m_bIsPseudoClass || !IsDynamicStyleDefiningProp(nId), 0,
                "!m_bIsPseudoClass || !IsDynamicStyleDefiningProp(prop_id)", 1);
  Prop();
  m_rules[m_rules.GetCount() - 1]->SetProperty(nId, value);
}

void CTavUIStyleSheetBase::SharedStyle(const CTavUIStylePropertySet& style) {
  m_lookups.clear();
  Prop();
  // Copies the values into the rule, so later changes to the style do not reach the sheet.
  // Undefined values and the style's dynamic layer are left out.
  m_rules[m_rules.GetCount() - 1]->AddOverwrite(style);
}

// Both [] calls create what is missing, so asking for an unknown chain adds an empty entry. The
// caller recognises a new one by its empty parents and rules.
CTavUIStyleSheetBase::CChildStyle* CTavUIStyleSheetBase::ChildStyleFor(
    const TAV::CStringT<char>& sClass, const TAV::CStringT<char>& sChain) {
  CChainMap& chains = m_chainedRules[sClass];
  return &chains[sChain];
}

void CTavUIStyleSheetBase::AssignCurrentStyleToClass() {
  m_lookups.clear();
  // Without a name or a slot there is nothing to file.
  if (m_sCurClassA.IsEmpty() || m_rules.GetSize() == 0) return;
  const int nRule = m_rules.GetSize() - 1;
  if (m_parents.IsEmpty()) {
    // The key keeps its pseudo-class prefix, so "info" and its hover form have separate lists.
    m_classRules[m_sCurClassA].AddTail(nRule);
  } else {
    // Chains are filed under the bare subject name, with the pseudo-class moved to the end of the
    // chain key. Text under "info" has the chain key "info"; its hover form adds character 4 and
    // 'h', and so gets an entry of its own.
    CStr sChain = MakeParentHash(m_parents);
    char c = 0;
    CStr sName;
    ParseClassDef(m_sCurClassA, c, sName);
    if (c != 0) sChain += MakePseudoClass(c);
    CChildStyle* class_parentshash = ChildStyleFor(sName, sChain);
    TAV_ASSERT_EX(class_parentshash != nullptr, 0, "class_parentshash!=NULL", 1);
    if (class_parentshash == nullptr) return;
    if (class_parentshash->m_parents.IsEmpty() && class_parentshash->m_rules.IsEmpty()) {
      class_parentshash->m_parents.Copy(m_parents);
      if (c != 0) {
        class_parentshash->m_bHasPseudoClass = true;
        class_parentshash->m_cPseudoClass = c;
      }
    }
    // The index goes in for new and known chains alike; two rules with the same selector share one
    // entry and keep both indexes.
    class_parentshash->m_rules.AddTail(nRule);
  }
  SetPseudoClassFlagsForCurrentClass();
}

void CTavUIStyleSheetBase::AddChar(CCharList& list, char c) {
  // Keeps the list free of duplicates, so repeated rules for one state do not lengthen it.
  if (list.Find(c) == nullptr) list.AddTail(c);
}

void CTavUIStyleSheetBase::AddCharTo(TAV::CTavMap<TAV::CStringT<char>, CCharList>& map,
                                     const TAV::CStringT<char>& key, char c) {
  AddChar(map[key], c);
}

// The key of the parent pseudo-class map for a parent: its class name,
// after character 2 when the relation to what follows is direct.
static CStr ParentKey(const CTavUIStyleSheetBase::CParent& parent, bool bDirect) {
  // The parent's own pseudo-class is dropped from the key: a hovered "info" gives "info", or
  // character 2 and "info" for a direct relation.
  char c = 0;
  CStr sName;
  CTavUIStyleSheetBase::ParseClassDef(parent.m_sName, c, sName);
  CStr sKey;
  if (bDirect) sKey += '\2';
  sKey += sName;
  return sKey;
}

// Records which states matter to which classes, for PseudoClassesExist. A universal name below a
// parent is filed under that parent, since an entry for the universal class would make the answer
// yes for each element. The hover form of Button() thus puts 'h' under the button class in
// m_parentPseudo.
void CTavUIStyleSheetBase::SetPseudoClassFlagsForCurrentClass() {
  m_lookups.clear();
  char c = 0;
  CStr sName;
  if (ParseClassDef(m_sCurClassA, c, sName)) {
    if (sName == kTavUIUniversalClass && !m_parents.IsEmpty()) {
      const CParent& inner = m_parents.GetTail();
      AddCharTo(m_parentPseudo, ParentKey(inner, inner.m_bChild), c);
    } else {
      AddCharTo(m_classPseudo, sName, c);
    }
  }
  // A state on an ancestor counts too: it is filed under the ancestor's class, because a state
  // change of that element can restyle what is inside it.
  for (__POSITION* pos = m_parents.GetTailPosition(); pos != nullptr;) {
    const CParent& parent = m_parents.GetPrev(pos);
    char c2 = 0;
    CStr sPName;
    if (!ParseClassDef(parent.m_sName, c2, sPName)) continue;
    // GetPrev has moved pos to the next outer parent, so null means that this one is the outermost
    // and a universal name has no parent to be filed under.
    if (sPName != kTavUIUniversalClass || pos == nullptr) {
      AddCharTo(m_classPseudo, sPName, c2);
    } else {
      const CParent& outer = m_parents.GetAt(pos);
      AddCharTo(m_parentPseudo, ParentKey(outer, outer.m_bChild), c2);
    }
  }
}

// --- Names

TAV::CStringT<char> CTavUIStyleSheetBase::MakePseudoClass(char cPseudoClassId) {
  TAV_ASSERT_EX(static_cast<signed char>(cPseudoClassId) > 0, 0, "cPseudoClassId > 0", 1);
  CStr s;
  s += '\4';
  s += cPseudoClassId;
  return s;
}

// The prefix stands before the name so that a look-up can rebuild the key by joining a
// pseudo-class string and a class name, as CollectForClass and LevelMatches do.
TAV::CStringT<char> CTavUIStyleSheetBase::MakePseudoClassForClass(const TAV::CStringT<char>& sClass,
                                                                  char c) {
  CStr s;
  s += '\4';
  s += c;
  s += sClass;
  return s;
}

// Reverses MakePseudoClassForClass: character 4, 'h', "info" gives c = 'h' and the name "info". A
// plain name comes back whole, with c = 0 and false.
bool CTavUIStyleSheetBase::ParseClassDef(const TAV::CStringT<char>& sKey, char& c,
                                         TAV::CStringT<char>& sName) {
  if (IsPseudoClassDef(sKey)) {
    c = sKey[1];
    sName = sKey.Mid(2);
    return true;
  }
  c = 0;
  sName = sKey;
  return false;
}

// Joins the parents outermost first, with character 1 between them and character 2 before one with
// a direct relation. For "a" with child "b" and a descendant "c", the parents a and b give 2, "a",
// 1, "b"; "c" is not part of it.
TAV::CStringT<char> CTavUIStyleSheetBase::MakeParentHash(const TAV::CTavList<CParent>& parents) {
  CStr s;
  bool bFirst = true;
  for (__POSITION* pos = parents.GetHeadPosition(); pos != nullptr;) {
    const CParent& parent = parents.GetNext(pos);
    if (!bFirst) s += '\1';
    if (parent.m_bChild) s += '\2';
    s += parent.m_sName;
    bFirst = false;
  }
  return s;
}

// --- Lookups

void CTavUIStyleSheetBase::ParseStyleSelector(const CSelector& path,
                                              TAV::CTavList<CStyleSelectorLevel*>& levels) const {
  // Reads the path from its tail and puts each new level at the head, so the element's own level
  // ends up last. The path "a", separator, "b" gives the levels a, b. The caller has to delete the
  // levels.
  CStyleSelectorLevel* pLevel = nullptr;
  for (__POSITION* pos = path.GetTailPosition(); pos != nullptr;) {
    const CStr& sItem = path.GetPrev(pos);
    if (pLevel == nullptr) {
      pLevel = new CStyleSelectorLevel();
      // Entry 0 is the empty string and stands for the plain class; the real pseudo-classes start
      // at 1, and later loops depend on that.
      pLevel->m_pseudoClasses.Add(CStr());
      levels.AddHead(pLevel);
    }
    if (IsSeparator(sItem)) {
      // A level without classes still counts as a level, or a direct relation could match across
      // it. The empty name keeps its class list from being empty.
      if (pLevel->m_classes.IsEmpty()) pLevel->m_classes.AddTail(CStr());
      pLevel = nullptr;
    } else if (IsPseudoClass(sItem)) {
      pLevel->m_pseudoClasses.Add(sItem);
    } else {
      pLevel->m_classes.AddTail(sItem);
    }
  }
}

namespace {

// Whether level L matches parent p; sets bPseudo when a non-empty
// pseudo-class string made the match.
bool LevelMatches(const CTavUIStyleSheetBase::CStyleSelectorLevel& level,
                  const CTavUIStyleSheetBase::CParent& parent, bool& bPseudo) {
  if (parent.m_bUniversal) return true;
  for (size_t q = 0; q < level.m_pseudoClasses.GetCount(); q++) {
    for (__POSITION* pos = level.m_classes.GetHeadPosition(); pos != nullptr;) {
      CStr sCandidate = level.m_pseudoClasses[q];
      sCandidate += level.m_classes.GetNext(pos);
      if (sCandidate == parent.m_sName) {
        // Index 0 is the empty string, so only a later index means that a state was needed for the
        // match.
        if (q != 0) bPseudo = true;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool CTavUIStyleSheetBase::MatchChain(const CChildStyle& style,
                                      const TAV::CTavList<CStyleSelectorLevel*>& levels,
                                      bool& bPseudoUsed) {
  // Levels: the element's own is the tail; ancestors are walked outward.
  __POSITION* posLevel = levels.GetTailPosition();
  // GetPrev is called just for its effect on posLevel; the list must not be empty, which
  // SelectRules checks.
  levels.GetPrev(posLevel);  // skip the element's own level
  for (__POSITION* posParent = style.m_parents.GetTailPosition(); posParent != nullptr;) {
    const CParent& parent = style.m_parents.GetPrev(posParent);
    bool bMatched = false;
    // posLevel carries on from the previous match, so no level serves two parents. For "a" with
    // child "b" and a descendant "c", the path a, b, x, c matches: x is skipped, then a sits right
    // above b. The path a, x, b, c fails at x.
    while (posLevel != nullptr) {
      const CStyleSelectorLevel& level = *levels.GetPrev(posLevel);
      if (LevelMatches(level, parent, bPseudoUsed)) {
        bMatched = true;
        break;
      }
      // A parent with a direct relation gets one try, at the level next to the previous match.
      if (parent.m_bChild) return false;
    }
    if (!bMatched) return false;
  }
  return true;
}

// Gathers rule indexes for one class, unsorted and possibly repeated. g0 takes the weaker matches
// that involve the universal class, g1 the rest. The dynamic pass starts at entry 1, past the
// empty string, so plain single-class rules stay out of it.
void CTavUIStyleSheetBase::CollectForClass(const TAV::CStringT<char>& sClass, bool bUniversal,
                                           const CStyleSelectorLevel& element,
                                           const TAV::CTavList<CStyleSelectorLevel*>& levels,
                                           bool bDynamic, TAV::CTavArray<int>& g0,
                                           TAV::CTavArray<int>& g1) const {
  for (size_t p = bDynamic ? 1 : 0; p < element.m_pseudoClasses.GetCount(); p++) {
    CStr sKey = element.m_pseudoClasses[p];
    sKey += sClass;
    // Lookup is used instead of [], which would create an entry for each class asked about.
    const auto* pList = m_classRules.Lookup(sKey);
    if (pList == nullptr) continue;
    for (__POSITION* pos = pList->m_value.GetHeadPosition(); pos != nullptr;) {
      (bUniversal ? g0 : g1).Add(pList->m_value.GetNext(pos));
    }
  }
  const auto* pChains = m_chainedRules.Lookup(sClass);
  if (pChains == nullptr) return;
  for (__POSITION* pos = pChains->m_value.GetStartPosition(); pos != nullptr;) {
    const CChildStyle& style = pChains->m_value.GetNext(pos)->m_value;
    bool bPseudoUsed = false;
    if (style.m_bHasPseudoClass) {
      if (!bDynamic) continue;
      bool bHas = false;
      // The subject's pseudo-class is not in the map key here, so it is compared with the
      // element's states one by one.
      for (size_t p = 1; p < element.m_pseudoClasses.GetCount(); p++) {
        if (GetPseudoClassId(element.m_pseudoClasses[p]) == style.m_cPseudoClass) bHas = true;
      }
      if (!bHas) continue;
      bPseudoUsed = true;
    }
    if (!MatchChain(style, levels, bPseudoUsed)) continue;
    // Each chain belongs to one pass: dynamic if its match needed a state on the element or an
    // ancestor, static otherwise.
    if (bPseudoUsed != bDynamic) continue;
    bool bAnyUniversal = false;
    for (__POSITION* p = style.m_parents.GetHeadPosition(); p != nullptr;) {
      // One universal parent is enough to put the chain into the weaker group. A universal subject
      // alone does not: the inner selector of Button() goes to g1 and so beats a plain universal
      // rule.
      if (style.m_parents.GetNext(p).m_bUniversal) bAnyUniversal = true;
    }
    for (__POSITION* p = style.m_rules.GetHeadPosition(); p != nullptr;) {
      (bAnyUniversal ? g0 : g1).Add(style.m_rules.GetNext(p));
    }
  }
}

// Overlays the matching rules on what element_style already holds; it is not reset first. Although
// const, the call writes m_lookups, so two threads must not query one sheet at the same time.
void CTavUIStyleSheetBase::GetStyle(const CSelector& path, CTavUIStylePropertySet* element_style,
                                    bool bDynamic) const {
  TAV_ASSERT_EX(element_style != nullptr, 0, "element_style", 1);
  if (element_style == nullptr || path.IsEmpty() || m_rules.GetSize() == 0) return;
  // Which rules a path selects depends only on the path and the sheet's
  // selectors: it is kept until the sheet changes. Each part of the key
  // is its length and its text, so no two paths share a key.
  std::string sKey(1, bDynamic ? 'd' : 's');
  for (__POSITION* pos = path.GetHeadPosition(); pos != nullptr;) {
    const CStr& sItem = path.GetNext(pos);
    // A dynamic look-up of "a", "bc" gets the key "d1:a2:bc". Without the lengths, "ab", "c" would
    // share it and receive the wrong rules.
    sKey += std::to_string(sItem.GetLength());
    sKey += ':';
    sKey.append(sItem.GetRawString(), static_cast<size_t>(sItem.GetLength()));
  }
  auto it = m_lookups.find(sKey);
  if (it == m_lookups.end()) {
    // A full cache is dropped as a whole, before the insertion, so the iterator taken below stays
    // valid.
    if (m_lookups.size() >= kMaxLookups) m_lookups.clear();
    it = m_lookups.emplace(std::move(sKey), SelectRules(path, bDynamic)).first;
  }
  for (const int nRule : it->second) {
    const CTavUIStylePropertySet* pRule = m_rules[static_cast<size_t>(nRule)];
    // The cache holds only indexes, so the values come from the rules themselves. Each set
    // overwrites the ones before it.
    if (pRule != nullptr) element_style->AddOverwrite(*pRule);
  }
}

std::vector<int> CTavUIStyleSheetBase::SelectRules(const CSelector& path, bool bDynamic) const {
  std::vector<int> rules;
  TAV::CTavList<CStyleSelectorLevel*> lsLevels(10);
  ParseStyleSelector(path, lsLevels);
  TAV_ASSERT_EX(lsLevels.GetCount() > 0, 0, "lsLevels.GetCount() > 0", 1);
  if (lsLevels.GetCount() > 0) {
    const CStyleSelectorLevel& element = *lsLevels.GetTail();
    TAV::CTavArray<int> g0;
    TAV::CTavArray<int> g1;
    // The universal class is collected once for the element, whatever classes it has, even if it
    // has none.
    CollectForClass(kTavUIUniversalClass, true, element, lsLevels, bDynamic, g0, g1);
    for (__POSITION* pos = element.m_classes.GetHeadPosition(); pos != nullptr;) {
      CollectForClass(element.m_classes.GetNext(pos), false, element, lsLevels, bDynamic, g0, g1);
    }
    // Each group ascending, each distinct rule once; the second group last.
    for (TAV::CTavArray<int>* pGroup : {&g0, &g1}) {
      // Sorting restores the order of definition, which the hash maps lose. With g0 = {4, 1} and
      // g1 = {2, 0, 2} the result is 1, 4, 0, 2, so rule 0 still wins over rule 4.
      TavSortArray(*pGroup);
      for (size_t i = 0; i < pGroup->GetCount(); i++) {
        const int nRule = (*pGroup)[i];
        // A rule turns up twice when the element carries two classes of one selector group; after
        // sorting, the copies are neighbours.
        if (i > 0 && (*pGroup)[i - 1] == nRule) continue;
        rules.push_back(nRule);
      }
    }
  }
  // The list holds plain pointers, so each level is deleted here; the returned indexes do not
  // refer to them.
  for (__POSITION* pos = lsLevels.GetHeadPosition(); pos != nullptr;) delete lsLevels.GetNext(pos);
  return rules;
}

// True as soon as one character is in both lists; an empty list on either side gives false.
bool CTavUIStyleSheetBase::ListHasAny(const CCharList& list, const CCharList& chars) {
  for (__POSITION* pos = chars.GetHeadPosition(); pos != nullptr;) {
    if (list.Find(chars.GetNext(pos)) != nullptr) return true;
  }
  return false;
}

// Tells whether a rule could react to one of the given states at this element. It does not check
// whole chains, so true means possible, not certain.
bool CTavUIStyleSheetBase::PseudoClassesExist(const CSelector& path,
                                              const TAV::CTavList<char>& chars) const {
  const auto* pUniversal = m_classPseudo.Lookup(kTavUIUniversalClass);
  if (pUniversal != nullptr && ListHasAny(pUniversal->m_value, chars)) return true;
  // The element's own classes, back to the last separator.
  __POSITION* posParentLevel = nullptr;
  for (__POSITION* pos = path.GetTailPosition(); pos != nullptr;) {
    const CStr& sItem = path.GetPrev(pos);
    if (IsPseudoClass(sItem)) continue;
    if (IsSeparator(sItem)) {
      // Stays null when the path has no separator; there are no ancestors then, and the search
      // below finds nothing.
      posParentLevel = pos;  // the item just before the separator
      break;
    }
    const auto* pList = m_classPseudo.Lookup(sItem);
    if (pList != nullptr && ListHasAny(pList->m_value, chars)) return true;
  }
  for (__POSITION* posMap = m_parentPseudo.GetStartPosition(); posMap != nullptr;) {
    const auto* pPair = m_parentPseudo.GetNext(posMap);
    // Character 2 at the front comes from ParentKey and limits the entry to elements directly
    // inside that class.
    const bool bDirect = !pPair->m_key.IsEmpty() && pPair->m_key[0] == '\2';
    const CStr sName = bDirect ? pPair->m_key.Mid(1) : pPair->m_key;
    const bool bHas = ListHasAny(pPair->m_value, chars);
    if (!bHas) continue;
    // A universal parent fits whatever the ancestors are, so the path need not be searched.
    if (sName == kTavUIUniversalClass) return true;
    for (__POSITION* pos = posParentLevel; pos != nullptr;) {
      const CStr& sItem = path.GetPrev(pos);
      if (IsPseudoClass(sItem)) continue;
      if (IsSeparator(sItem)) {
        // The first separator ends the immediate parent's level. For a direct entry of "a", the
        // path "a", separator, "x", separator, "b" stops after "x"; an entry without the mark goes
        // on and finds "a".
        if (bDirect) break;
        continue;
      }
      if (sItem == sName) return true;
    }
  }
  return false;
}
