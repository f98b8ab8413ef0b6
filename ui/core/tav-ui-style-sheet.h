// tav-ui-style-sheet.h: `CTavUIStyleSheetBase`, rules by class,
// pseudo-class and ancestor chain.
//
// A sheet is an ordered list of rules (property sets) and indexes telling
// which rules apply to an element described by its selector path: its own
// classes and state, and those of its ancestors up to the root. It answers
// the static style of a path (rules that match without a pseudo-class),
// the dynamic style (rules whose match needs a pseudo-class) and whether
// any rule uses a given pseudo-class there at all.
//
// Building is CSS-like and fluent (the concrete fluent sheet is
// `CTavUIStyleSheet`):
//
//   sheet.Class("a").Descendant().Class("b").Prop(FontSize, 12);  // a b
//   sheet.Class("a").PseudoClass('h').Prop(Border, 1);              // a:hover
//   sheet.Prop(FontSize, 10);                                       // * (universal)
//
// Reserved names start with character 3: the universal class "__ALL__",
// the root class "__TOP__", the id class "__ID__<n>" and the level
// separator "." of paths. A pseudo-class string is character 4 and the
// state letter ('d' disabled, 'f' focused, 'h' hover, 'i' inactive,
// 'p' pressed); a pseudo-class definition is that string followed by the
// class name.
//
// Precedence: rules reached through the universal class (as subject, or
// through a universal ancestor) form the first group, all others the
// second; within a group later definitions win, and the second group wins
// over the first whatever the definition order.
//
// Misuse of the building API (a combinator with no class open, a
// pseudo-class rule that sets Enabled or Default) is a fatal assertion.
// Main (GUI) thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-string-traits.h"
#include "ui/core/tav-ui-style-props.h"

// The owning, move-only element of the rule array: deletes its object
// (through its virtual destructor) when destroyed or given another one.
template <class T>
class CPtr {
 public:
  using tav_relocatable = std::true_type;

  CPtr() = default;
  explicit CPtr(T* p) { m_p.Attach(p); }
  CPtr(const CPtr&) = delete;
  CPtr& operator=(const CPtr&) = delete;
  ~CPtr() { m_p.Free(); }
  // Deletes the held object, if any, then takes p.
  CPtr& operator=(T* p) {
    if (p != static_cast<T*>(m_p)) {
      m_p.Free();
      m_p.Attach(p);
    }
    return *this;
  }
  operator T*() const { return m_p; }
  T* operator->() const { return m_p; }

 private:
  TAV::CTavAutoPtr<T> m_p;
};

// The element traits of arrays of `CPtr`: a bitwise move, and no copy (the
// rule array never copies a rule's set).
template <class T>
class CPtrElementTraits : public TAV::CElementTraitsBase<CPtr<T>> {
 public:
  static void CopyElements(CPtr<T>*, const CPtr<T>*, size_t) = delete;
};

// The reserved names.
extern const char* const kTavUIUniversalClass;  // "\3__ALL__"
extern const char* const kTavUIRootClass;       // "\3__TOP__"
extern const char* const kTavUILevelSeparator;  // "\3."

// The id class: character 3, "__ID__" and the id in decimal.
TAV::CStringT<char> TavUIStyleSelectorFromID(int nId);
// Every item of the list as "[%S]", without separator.
TAV::CStringT<char16_t> TavUIStyleSelectorToString(const TAV::CTavList<TAV::CStringT<char>>& list);

class CTavUIStyleSheetBase {
 public:
  using CSelector = TAV::CTavList<TAV::CStringT<char>>;

  enum EnStage { enSelector_none = 0, enSelector_class = 1, enSelector_combinator = 2,
                 enSelector_props = 3 };

  // One ancestor of a chained selector.
  class CParent {
   public:
    using tav_relocatable = std::true_type;
    CParent() = default;
    // The universal flag is set when the name holds the universal class.
    CParent(const TAV::CStringT<char>& sName, bool bChild);
    TAV::CStringT<char> m_sName;  // a class key, maybe a pseudo-class definition
    bool m_bChild = false;        // the next part must be a direct child
    bool m_bUniversal = false;
  };

  // One subject class under one ancestor chain.
  class CChildStyle {
   public:
    CChildStyle() : m_parents(10), m_rules(10) {}
    CChildStyle& operator=(const CChildStyle& other);
    TAV::CTavList<CParent> m_parents;  // outermost first
    TAV::CTavList<int> m_rules;
    bool m_bHasPseudoClass = false;
    char m_cPseudoClass = 0;
  };

  // One level of a parsed path: classes and pseudo-class strings; the
  // pseudo-classes' element 0 is always the empty string.
  class CStyleSelectorLevel {
   public:
    CStyleSelectorLevel() : m_classes(10) {}
    TAV::CTavList<TAV::CStringT<char>> m_classes;
    TAV::CTavArray<TAV::CStringT<char>> m_pseudoClasses;
  };

  CTavUIStyleSheetBase();
  CTavUIStyleSheetBase(const CTavUIStyleSheetBase& other);
  CTavUIStyleSheetBase& operator=(const CTavUIStyleSheetBase& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  virtual ~CTavUIStyleSheetBase();

  // A deep copy of the other sheet, building state included.
  void Copy(const CTavUIStyleSheetBase& other);
  // The other's rules after this sheet's (they win within their group).
  void Append(const CTavUIStyleSheetBase& other);
  bool IsEmpty() const { return m_rules.GetSize() == 0; }
  int GetRuleCount() const { return m_rules.GetSize(); }

  // --- Building
  void Class(const char* pszClass);
  void PseudoClass(char cPseudoClass);
  void Descendant();
  void Child();
  void DuplicateLastSelector();
  void Prop(int nId, const CTavUIVariant& value);
  void SharedStyle(const CTavUIStylePropertySet& style);
  void Prop();
  void EnsureCurrentStyle();
  void AssignCurrentStyleToClass();
  void SetPseudoClassFlagsForCurrentClass();
  static bool IsDynamicStyleDefiningProp(int nId) { return nId == Enabled || nId == Default; }

  // --- Lookups: the matching rules are added (`AddOverwrite`) on top of
  // what the output set holds.
  void GetStaticStyle(const CSelector& path, CTavUIStylePropertySet* pOut) const {
    GetStyle(path, pOut, false);
  }
  void GetDynamicStyle(const CSelector& path, CTavUIStylePropertySet* pOut) const {
    GetStyle(path, pOut, true);
  }
  void GetStyle(const CSelector& path, CTavUIStylePropertySet* pOut, bool bDynamic) const;
  bool PseudoClassesExist(const CSelector& path, const TAV::CTavList<char>& chars) const;
  void ParseStyleSelector(const CSelector& path, TAV::CTavList<CStyleSelectorLevel*>& levels) const;

  // --- Names
  static bool IsPseudoClass(const TAV::CStringT<char>& s) {
    return s.GetLength() == 2 && s[0] == '\4';
  }
  static bool IsPseudoClassDef(const TAV::CStringT<char>& s) {
    return s.GetLength() >= 3 && s[0] == '\4';
  }
  // A class name a style text may select: not empty and not beginning
  // with one of the sheet's own markers ("\3" built-in classes, "\4"
  // states), which would select (or corrupt) the sheet's internal rules.
  static bool IsUsableClassName(const TAV::CStringT<char>& s) {
    return !s.IsEmpty() && s[0] != '\3' && s[0] != '\4';
  }
  static char GetPseudoClassId(const TAV::CStringT<char>& s) {
    return IsPseudoClass(s) ? s[1] : 0;
  }
  static TAV::CStringT<char> MakePseudoClass(char cPseudoClassId);
  static TAV::CStringT<char> MakePseudoClassForClass(const TAV::CStringT<char>& sClass, char c);
  static bool ParseClassDef(const TAV::CStringT<char>& sKey, char& c, TAV::CStringT<char>& sName);
  static TAV::CStringT<char> MakeParentHash(const TAV::CTavList<CParent>& parents);

 private:
  using CIndexList = TAV::CTavList<int>;
  using CCharList = TAV::CTavList<char>;
  using CChainMap = TAV::CTavMap<TAV::CStringT<char>, CChildStyle>;

  void ClearSelector();
  static void AddChar(CCharList& list, char c);
  static bool ListHasAny(const CCharList& list, const CCharList& chars);
  void AddCharTo(TAV::CTavMap<TAV::CStringT<char>, CCharList>& map, const TAV::CStringT<char>& key,
                 char c);
  CChildStyle* ChildStyleFor(const TAV::CStringT<char>& sClass, const TAV::CStringT<char>& sChain);
  void CollectForClass(const TAV::CStringT<char>& sClass, bool bUniversal,
                       const CStyleSelectorLevel& element,
                       const TAV::CTavList<CStyleSelectorLevel*>& levels, bool bDynamic,
                       TAV::CTavArray<int>& g0, TAV::CTavArray<int>& g1) const;
  static bool MatchChain(const CChildStyle& style, const TAV::CTavList<CStyleSelectorLevel*>& levels,
                         bool& bPseudoUsed);
  // The rules the path selects, in the order they apply.
  std::vector<int> SelectRules(const CSelector& path, bool bDynamic) const;

  // The rules of paths looked up since the sheet last changed (every
  // changing operation empties it; emptied too when it would grow past the
  // bound). Main thread only, as the sheet.
  static constexpr size_t kMaxLookups = 4096;
  mutable std::unordered_map<std::string, std::vector<int>> m_lookups;

  TAV::CTavArray<CPtr<CTavUIStylePropertySet>, CPtrElementTraits<CTavUIStylePropertySet>> m_rules;
  TAV::CTavMap<TAV::CStringT<char>, CIndexList> m_classRules;
  TAV::CTavMap<TAV::CStringT<char>, CChainMap> m_chainedRules;
  TAV::CTavMap<TAV::CStringT<char>, CCharList> m_classPseudo;
  TAV::CTavMap<TAV::CStringT<char>, CCharList> m_parentPseudo;
  int m_stage = enSelector_none;
  TAV::CStringT<char> m_sCurClassA;
  TAV::CTavList<CParent> m_parents;
  bool m_bIsPseudoClass = false;
};
