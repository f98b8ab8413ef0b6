// tav-ui-element-style.cpp: how an element combines its style.
//
// The effective style is built from four sources, later ones winning: the
// sheet's static rules for the element's selector path, the element's own
// properties, and the parent's values of inherited properties (the font,
// the scale factor, and Enabled when the parent is disabled). On top sits
// the dynamic layer: the sheet's pseudo-class rules for the element's
// state (disabled, pressed, hover, inactive, focused).
//
// Changes go through passes that compare old and new values and reset the
// layout caches only when a changed property needs a new layout, so a
// change of read-only state or text selection costs no layout. A state
// change (hover, press, focus, enabling) returns at once when the sheet
// has no rule for the pseudo-classes involved.
#include "portable/core/tav-base.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-style-sheet.h"

namespace {

using CStr = TAV::CStringT<char>;

// The table below has one slot more than this, for ids 0 to 140. A default for a higher id needs
// this raised first, or the write lands outside the array.
constexpr int kMaxDefaultId = 140;

// The global defaults, built on first use (not at static-initialisation
// time, so the shared variant constants exist by then).
const CTavUIVariant* BuildGlobalDefaults() {
  // Static storage keeps the returned pointer valid for the whole run. Ids in none of the lists
  // keep a default-constructed variant, the same value SetColor passes to clear a property.
  static CTavUIVariant s_aDefaults[kMaxDefaultId + 1];
  const int anTrue[] = {1, 2, 46, 47, 48, 54, 78, 93, 94, 101, 103, 117, 118, 119, 121};
  const int anFalse[] = {82, 102, 104, 111, 112, 113, 114, 115, 116, 120, 122};
  const int anNoColour[] = {28, 29, 36, 37, 38, 41, 42};
  const int anZero[] = {90, 92, 95, 96, 97, 98, 99, 100, 105, 106, 107, 108};
  for (int n : anTrue) s_aDefaults[n] = CTavUIVariant(true);
  for (int n : anFalse) s_aDefaults[n] = CTavUIVariant(false);
  for (int n : anNoColour) s_aDefaults[n] = CTavUIVariant(0xFFFFFF);
  for (int n : anZero) s_aDefaults[n] = CTavUIVariant(0);
  s_aDefaults[62] = CTavUIVariant(-1);
  s_aDefaults[89] = CTavUIVariant(3);
  s_aDefaults[91] = CTavUIVariant(3);
  s_aDefaults[109] = CTavUIVariant(1);
  s_aDefaults[110] = CTavUIVariant(1);
  return s_aDefaults;
}

// ScaleFactor counts as a font property, so it is inherited by default and its change drops the
// measured sizes. The range test needs the ids from FontName to FontCodepage to stay contiguous.
bool IsFontId(int nId) { return nId == ScaleFactor || (nId >= FontName && nId <= FontCodepage); }

}  // namespace

// Ids outside the table give the shared undefined variant, so the caller gets a usable reference
// for any number.
const CTavUIVariant& CTavUIElementBase::GetGlobalDefaultStyle(int nId) {
  static const CTavUIVariant* s_pDefaults = BuildGlobalDefaults();
  if (nId < 0 || nId > kMaxDefaultId) return CTavUIVariant::varUndefined;
  return s_pDefaults[nId];
}

// New ids fall under the default and cost a layout, which is the cautious choice: a wrong false
// would leave stale sizes. Enabled is listed as false, yet the pseudo-class rules it switches can
// still lead to a layout through UpdateDynamicStyle.
bool CTavUIElementBase::DoesPropertyChangingRequireUpdate(int nId) {
  switch (nId) {
    case Enabled:
    case DefaultFocus:
    case TextSelectionStart:
    case TextSelectionEnd:
    case ReadOnly:
    case Protected:
    case NoHideSel:
    case Number:
    case MaxTextLength:
    case NeedUpdateAfterChange:
    case SelectAllOnFocus:
    case Overwrite:
    case Default:
    case ClosesWindow:
    case DefaultColours:
      return false;
    default:
      return true;
  }
}

// varInherit makes GetInherited take the parent's value when the element has no entry of its own.
// Other properties are inherited only on an explicit inherit value, apart from the special rule
// for Enabled.
const CTavUIVariant& CTavUIElementBase::GetDefaultStyle(int nId) const {
  if (IsFontId(nId) || nId == DefaultColours) return CTavUIVariant::varInherit;
  return CTavUIVariant::varUndefined;
}

CTavUIResourceManager* CTavUIElementBase::GetResourceManager() const {
  return CTavUIResourceManager::GetResourceManager();
}

// --- Reading

const CTavUIVariant* CTavUIElementBase::GetStyleProp(int nId) const {
  // The lookup goes from the style set to the class default to the global default and never yields
  // null. Before the effective style exists, it reads the element's own properties. The pointer
  // may lead into the set, so do not hold it across a style change.
  const CTavUIStylePropertySet& set = m_bEffectiveStyleInitialized ? m_effectiveStyle : m_ownStyle;
  const CTavUIVariant* pValue = set.GetProperty(nId);
  if (pValue != nullptr && !pValue->IsInherited()) return pValue;
  const CTavUIVariant& classDefault = GetDefaultStyle(nId);
  if (classDefault.IsDefined()) return &classDefault;
  return &GetGlobalDefaultStyle(nId);
}

CTavUIVariant CTavUIElementBase::GetScaledStyleProp(int nId) const {
  const CTavUIVariant& v = *GetStyleProp(nId);
  // Undefined is passed through unscaled because GetMinSize tests whether a limit is defined at
  // all.
  if (v.IsUndefined()) return v;
  const int nValue = v.GetInt();
  if (nValue == 0) return CTavUIVariant(0);
  const CTavUIVariant& scale = *GetStyleProp(ScaleFactor);
  if (scale.IsUndefined()) return v;
  // The scale is fixed point with 256 as one: 10 at scale 384 gives 3840 >> 8 = 15, and 5 at 320
  // gives 1600 >> 8 = 6. Multiplying as unsigned makes an overflow wrap instead of being
  // undefined.
  const int32_t nProduct =
      static_cast<int32_t>(static_cast<uint32_t>(nValue) * static_cast<uint32_t>(scale.GetInt()));
  return CTavUIVariant(static_cast<int>(nProduct >> 8));
}

CTavUIImage* CTavUIElementBase::GetEffectiveImage() const {
  CTavUIResourceManager* pManager = GetResourceManager();
  CTavUIImage* pImage = pManager != nullptr ? pManager->GetImage(&m_effectiveStyle) : nullptr;
  // An image found through the effective style wins over the one SetColor stored; the result is
  // null when there is neither.
  return pImage != nullptr ? pImage : m_pBackgroundImage;
}

const CTavUIStylePropertySet* CTavUIElementBase::GetParentEffectiveStyle() const {
  return m_pParentElement != nullptr ? &m_pParentElement->GetEffectiveStyle() : nullptr;
}

// --- Selectors and pseudo-classes

void CTavUIElementBase::ComputeEffectiveStyleSelector(const CTavUIStyleSelector* pParentSelector,
                                                      CTavUIStyleSelector& out) const {
  // Builds the path from the root class down to this element. A given parent selector is already
  // complete and is only extended. Without one, the loop climbs and prepends: for parent P and
  // grandparent G the result is root, G, separator, P, separator, own classes.
  out.RemoveAll();
  if (m_pStyleSheet == nullptr || m_pStyleSheet->IsEmpty()) return;
  if (pParentSelector != nullptr) {
    out.AddTailList(pParentSelector);
    out.AddTail(CStr(kTavUILevelSeparator));
  } else {
    for (ITavUIElement* p = m_pParentElement; p != nullptr; p = p->GetParentElement()) {
      out.AddHead(CStr(kTavUILevelSeparator));
      out.AddHeadList(&p->GetStyleSelector());
    }
    out.AddHead(CStr(kTavUIRootClass));
  }
  // The element's own list may contain pseudo-classes. The initialisation and update passes strip
  // them first, so that the static rules are looked up with the plain classes.
  out.AddTailList(&m_styleSelector);
}

// Reads Enabled through GetStyleProp, so the effective style must be built first. Disabled gives
// 'd' alone. A hovered, pressed and focused element gives p, h, f; one that is only focused gives
// i, f. A press counts only while hovered.
void CTavUIElementBase::GetPseudoClasses(CTavUIStyleSelector& out) {
  out.RemoveAll();
  if (!GetStyleProp(Enabled)->GetBool()) {
    out.AddTail(CTavUIStyleSheetBase::MakePseudoClass('d'));
    return;
  }
  if (m_bHovered) {
    if (m_bPressed) out.AddTail(CTavUIStyleSheetBase::MakePseudoClass('p'));
    out.AddTail(CTavUIStyleSheetBase::MakePseudoClass('h'));
  } else {
    out.AddTail(CTavUIStyleSheetBase::MakePseudoClass('i'));
  }
  if (m_bFocused) out.AddTail(CTavUIStyleSheetBase::MakePseudoClass('f'));
}

// Collects each removed letter once in pLetters when it is given, so that UpdateDynamicStyle knows
// which states were in force.
void CTavUIElementBase::RemovePseudoClasses(TAV::CStringT<char>* pLetters) {
  for (__POSITION* pos = m_styleSelector.GetHeadPosition(); pos != nullptr;) {
    __POSITION* posCur = pos;
    const CStr& sItem = m_styleSelector.GetNext(pos);
    if (!CTavUIStyleSheetBase::IsPseudoClass(sItem)) continue;
    // The item must be read before RemoveAt, since sItem refers into the list entry that goes
    // away. GetNext has already moved pos past that entry.
    if (pLetters != nullptr && pLetters->Find(sItem[1]) < 0) *pLetters += sItem[1];
    m_styleSelector.RemoveAt(posCur);
  }
}

// --- Inheritance and comparison

bool CTavUIElementBase::GetInherited(const CTavUIStylePropertySet& set, int nId,
                                     const CTavUIVariant& parentValue) const {
  // Enabled passes down only as false: a disabled parent overrides whatever the child says, while
  // an enabled parent leaves the child's value alone. A parent value that is not a bool is taken
  // over.
  if (nId == Enabled) return parentValue.IsBool() ? !parentValue.GetBool() : true;
  if (parentValue.IsInherited()) return false;
  const CTavUIVariant* pValue = set.GetProperty(nId);
  // With no entry in the set the class default decides. A parent's FontSize is therefore taken
  // over by a child without one, but its InsetLeft is not.
  const CTavUIVariant& value = pValue != nullptr ? *pValue : GetDefaultStyle(nId);
  return value.IsInherited();
}

void CTavUIElementBase::GetInherited(const CTavUIStylePropertySet& own,
                                     const CTavUIStylePropertySet& parent,
                                     CTavUIStylePropertySet& out) const {
  // Walks the parent's entries, so an inherit value for a property the parent does not hold adds
  // nothing to out.
  for (__POSITION* pos = parent.GetStartPosition(); pos != nullptr;) {
    const CTavUIStylePropertySet::CPair* pPair = parent.GetNext(pos);
    if (pPair->m_value.IsUndefined()) continue;
    if (GetInherited(own, pPair->m_key, pPair->m_value)) out.SetProperty(pPair->m_key, pPair->m_value);
  }
}

// Zero means nothing to do, 1 a different value, and -1 an equal value that is stored differently.
// A missing or inherited entry never gives zero: setting a property explicitly to its default
// returns -1, so callers still store it but record no visible change.
int CTavUIElementBase::CompareStyleProp(int nId, const CTavUIVariant& value) const {
  const CTavUIVariant* p = m_effectiveStyle.GetProperty(nId);
  if (p == nullptr || p->IsInherited()) {
    const CTavUIVariant& classDefault = GetDefaultStyle(nId);
    const CTavUIVariant& d =
        classDefault.IsUndefined() ? GetGlobalDefaultStyle(nId) : classDefault;
    return d != value ? 1 : -1;
  }
  if (p->IsIdentical(value)) return 0;
  return p->IsEqual(value) ? -1 : 1;
}

// Returns whether the caller has to call ResetCache(3). Entries marked false are equal values and
// are skipped. Font changes are dealt with here through FontChanged, whatever the result.
bool CTavUIElementBase::ApplyStyleChanges(const CTavUIStyleChanges& changes) {
  if (changes.IsEmpty()) return false;
  bool bFont = false;
  bool bUpdate = false;
  for (__POSITION* pos = changes.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = changes.GetNext(pos);
    if (!pPair->m_value) continue;
    if (IsFontId(pPair->m_key)) bFont = true;
    if (DoesPropertyChangingRequireUpdate(pPair->m_key)) bUpdate = true;
  }
  if (bFont) FontChanged();
  return bUpdate;
}

void CTavUIElementBase::FontChanged() {
  ResetCache(2);
  // Clearing this flag makes IsPosUptodate fail, so the element is laid out again even when it
  // gets the same rectangle.
  m_bUptodate = false;
}

// Compares old values with the current effective style, so call it after the rebuild. It sees only
// ids present in old; the callers enter the others themselves.
void CTavUIElementBase::RecordStyleChanges(const CTavUIStylePropertySet& old,
                                           CTavUIStyleChanges& changes) const {
  for (__POSITION* pos = old.GetStartPosition(); pos != nullptr;) {
    const CTavUIStylePropertySet::CPair* pPair = old.GetNext(pos);
    const int nCmp = CompareStyleProp(pPair->m_key, pPair->m_value);
    if (nCmp != 0) changes.SetAt(pPair->m_key, nCmp > 0);
  }
}

// --- Initialisation passes

void CTavUIElementBase::InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                                 const CTavUIStylePropertySet* pParentStyle) {
  // The steps overwrite each other, so their order is the precedence: sheet, own properties,
  // inherited values.
  m_effectiveStyle.Reset();
  if (m_pStyleSheet != nullptr && !m_pStyleSheet->IsEmpty()) {
    m_pStyleSheet->GetStaticStyle(selector, &m_effectiveStyle);
  }
  const CTavUIVariant* pEnabled = m_effectiveStyle.GetProperty(Enabled);
  // Kept before the own properties cover it. UpdateStylePropFromParent needs the sheet's value
  // when a disabled parent is enabled again.
  m_sheetEnabled = pEnabled != nullptr ? *pEnabled : CTavUIVariant::varUndefined;
  if (!m_ownStyle.IsEmpty()) m_effectiveStyle.AddOverwrite(m_ownStyle);
  if (pParentStyle != nullptr) {
    CTavUIStylePropertySet inherited;
    // Tests the merged style and not just the own one, so an inherit value that comes from the
    // sheet works too.
    GetInherited(m_effectiveStyle, *pParentStyle, inherited);
    m_effectiveStyle.AddOverwrite(inherited);
  }
  m_bEffectiveStyleInitialized = true;
}

void CTavUIElementBase::InitializeDynamicStyle(const CTavUIStyleSelector& selector) {
  if (m_pStyleSheet == nullptr || m_pStyleSheet->IsEmpty()) return;
  CTavUIStylePropertySet dynamic;
  m_pStyleSheet->GetDynamicStyle(selector, &dynamic);
  // The state's rules are kept as a separate layer, which lets UpdateDynamicStyle read the old
  // layer back and compare it with the new one.
  m_effectiveStyle.SetAsDynamicStyle(dynamic);
}

void CTavUIElementBase::InitializeStyle(const CTavUIStyleSheetBase* pSheet,
                                        const CTavUIStyleSelector* pParentSelector,
                                        const CTavUIStylePropertySet* pParentStyle) {
  // The sheet is held by pointer and read again on later changes, so it must outlive its use by
  // the element.
  m_pStyleSheet = pSheet;
  // A second initialisation must not stack a second set of pseudo-classes.
  RemovePseudoClasses(nullptr);
  CTavUIStyleSelector selector;
  ComputeEffectiveStyleSelector(pParentSelector, selector);
  InitializeEffectiveStyle(selector, pParentStyle);
  CTavUIStyleSelector pseudo;
  // Must follow InitializeEffectiveStyle, because whether the result is 'd' depends on the merged
  // Enabled value.
  GetPseudoClasses(pseudo);
  m_styleSelector.AddTailList(&pseudo);
  // The children receive the path with this element's pseudo-classes in it, so a sheet rule can
  // style a child by its parent's state.
  selector.AddTailList(&pseudo);
  InitializeDynamicStyle(selector);
  InitializeChildrenStyle(selector);
}

// --- Change passes

void CTavUIElementBase::SetProperty(int nId, const CTavUIVariant& value) {
  // An undefined value clears the property. The own style is changed in any case, but before
  // initialisation nothing else happens, since InitializeStyle will merge it later.
  if (value.IsUndefined()) {
    m_ownStyle.RemoveProperty(nId);
  } else {
    m_ownStyle.SetProperty(nId, value);
  }
  if (m_bInitialized) UpdateStyleProperty(nId, value);
}

void CTavUIElementBase::UpdateStyleProperty(int nId, const CTavUIVariant& value) {
  // Has to be computed before the effective style is touched, as it compares with the value being
  // replaced.
  const int nCmp = CompareStyleProp(nId, value);
  if (nCmp == 0) return;
  CTavUIStyleChanges changes;
  changes.SetAt(nId, nCmp > 0);
  if (value.IsInherited()) {
    if (m_pParentElement != nullptr) {
      // Stores the parent's resolved value, defaults included, in place of the inherit marker.
      m_effectiveStyle.SetProperty(nId, *m_pParentElement->GetStyleProp(nId));
    } else {
      m_effectiveStyle.RemoveProperty(nId);
    }
  } else if (value.IsUndefined()) {
    // The value falls back to the sheet's; an undefined value is never
    // stored, even when the effective style had no entry.
    const CTavUIVariant* pSheetValue = nullptr;
    // Declared outside the block because pSheetValue points into it until the value is copied
    // below.
    CTavUIStylePropertySet sheetStyle;
    if (m_pStyleSheet != nullptr && !m_pStyleSheet->IsEmpty()) {
      CTavUIStyleSelector selector;
      ComputeEffectiveStyleSelector(nullptr, selector);
      m_pStyleSheet->GetStaticStyle(selector, &sheetStyle);
      pSheetValue = sheetStyle.GetProperty(nId);
    }
    if (pSheetValue != nullptr) {
      m_effectiveStyle.SetProperty(nId, *pSheetValue);
    } else {
      m_effectiveStyle.RemoveProperty(nId);
    }
  } else {
    // An element cannot be enabled under a disabled parent; its own style
    // keeps the value for later.
    if (nId == Enabled && value.GetBool() && m_pParentElement != nullptr &&
        !m_pParentElement->IsEnabled()) {
      // Returning here skips the children and the layout as well. When the parent is enabled
      // later, UpdateStylePropFromParent takes the value from the own style.
      return;
    }
    m_effectiveStyle.SetProperty(nId, value);
  }
  // Children get the value as it now resolves, not the argument, which may be undefined or
  // inherit.
  UpdateChildrenStyle(nId, *GetStyleProp(nId));
  if (ApplyStyleChanges(changes)) ResetCache(3);
  if (CTavUIStyleSheetBase::IsDynamicStyleDefiningProp(nId)) UpdateDynamicStyle(nullptr);
}

void CTavUIElementBase::UpdateStylePropFromParent(int nId, const CTavUIVariant& value) {
  CTavUIVariant v = value;
  if (nId == Enabled && v.IsBool()) {
    // With the parent enabled the element's own value decides, then the sheet's, then the parent's
    // true. An element with its own Enabled set to false therefore stays disabled, the comparison
    // gives zero and its children are not visited. A false from the parent is applied directly.
    if (v.GetBool()) {
      const CTavUIVariant* pOwn = m_ownStyle.GetProperty(Enabled);
      if (pOwn != nullptr) {
        v = *pOwn;
      } else if (m_sheetEnabled.IsDefined()) {
        v = m_sheetEnabled;
      }
    }
  } else if (!GetInherited(m_ownStyle, nId, v)) {
    return;
  }
  const int nCmp = CompareStyleProp(nId, v);
  // Stops the walk down the tree at an element whose value does not change.
  if (nCmp == 0) return;
  CTavUIStyleChanges changes;
  changes.SetAt(nId, nCmp > 0);
  m_effectiveStyle.SetProperty(nId, v);
  UpdateChildrenStyle(nId, v);
  if (ApplyStyleChanges(changes)) ResetCache(3);
  // Enabling decides the 'd' pseudo-class: an element disabled or enabled
  // through its parent takes its state's rules too.
  if (CTavUIStyleSheetBase::IsDynamicStyleDefiningProp(nId)) UpdateDynamicStyle(nullptr);
}

void CTavUIElementBase::UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                                    const CTavUIStylePropertySet* pParentStyle) {
  // A full copy is needed because InitializeEffectiveStyle resets the set in place.
  const CTavUIStylePropertySet old(m_effectiveStyle);
  RemovePseudoClasses(nullptr);
  CTavUIStyleSelector selector;
  ComputeEffectiveStyleSelector(pParentSelector, selector);
  InitializeEffectiveStyle(selector, pParentStyle);
  CTavUIStyleSelector pseudo;
  GetPseudoClasses(pseudo);
  m_styleSelector.AddTailList(&pseudo);
  selector.AddTailList(&pseudo);
  InitializeDynamicStyle(selector);
  CTavUIStyleChanges changes;
  RecordStyleChanges(old, changes);
  // Ids without a record, those new in this style among them, are entered as changed.
  for (__POSITION* pos = m_effectiveStyle.GetStartPosition(); pos != nullptr;) {
    const int nId = m_effectiveStyle.GetNext(pos)->m_key;
    if (changes.Lookup(nId) == nullptr) changes.SetAt(nId, true);
  }
  UpdateChildrenStyle(selector, m_effectiveStyle);
  if (ApplyStyleChanges(changes)) ResetCache(3);
}

// A null pParentSelector means that the element's own state changed, and the pass may stop early.
// With a selector the parent's path has changed, so the pass always goes on to look up the rules
// again.
void CTavUIElementBase::UpdateDynamicStyle(const CTavUIStyleSelector* pParentSelector) {
  CStr sLetters;
  RemovePseudoClasses(&sLetters);
  CTavUIStyleSelector selector;
  ComputeEffectiveStyleSelector(pParentSelector, selector);
  CTavUIStyleSelector pseudo;
  GetPseudoClasses(pseudo);
  m_styleSelector.AddTailList(&pseudo);
  for (__POSITION* pos = pseudo.GetHeadPosition(); pos != nullptr;) {
    const CStr& s = pseudo.GetNext(pos);
    // The letters of the old and new state are joined: when the mouse enters, 'i' and 'h' give
    // "ih". Rules of the state being left matter as much, since their values have to be withdrawn.
    if (sLetters.Find(s[1]) < 0) sLetters += s[1];
  }
  if (pParentSelector == nullptr) {
    if (m_pStyleSheet == nullptr) return;
    TAV::CTavList<char> chars(10);
    for (int i = 0; i < sLetters.GetLength(); i++) chars.AddTail(sLetters[i]);
    // The pseudo-classes are already replaced in m_styleSelector at this point, so an early return
    // still leaves the selector matching the state.
    if (!m_pStyleSheet->PseudoClassesExist(selector, chars)) return;
  }
  selector.AddTailList(&pseudo);
  CTavUIStylePropertySet oldDynamic;
  m_effectiveStyle.GetDynamicStyle(oldDynamic);
  InitializeDynamicStyle(selector);
  CTavUIStylePropertySet newDynamic;
  m_effectiveStyle.GetDynamicStyle(newDynamic);
  // No state rule applies to this element before or after, so its own style and layout stay. Rules
  // for its children may still depend on its state, which is why they are visited.
  if (oldDynamic.IsEmpty() && newDynamic.IsEmpty()) {
    UpdateChildrenDynamicStyle(selector);
    return;
  }
  CTavUIStyleChanges changes;
  // Covers values that were in force and are now gone or different; the loop below adds those that
  // only the new state brings.
  RecordStyleChanges(oldDynamic, changes);
  for (__POSITION* pos = newDynamic.GetStartPosition(); pos != nullptr;) {
    const int nId = newDynamic.GetNext(pos)->m_key;
    if (changes.Lookup(nId) == nullptr) changes.SetAt(nId, true);
  }
  UpdateChildrenStyle(selector, m_effectiveStyle);
  if (ApplyStyleChanges(changes)) ResetCache(3);
}

// --- Classes

void CTavUIElementBase::SetClass(const char* pszClass) {
  // Does not look for duplicates, unlike ReplaceClasses. On an initialised element the name lands
  // behind the pseudo-classes, and UpdateStyle puts them back at the end.
  m_styleSelector.AddTail(CStr(pszClass));
  if (m_bInitialized) UpdateStyle(nullptr, GetParentEffectiveStyle());
}

// Kept classes hold their order and new ones go to the end. With classes a, b, adding b, c and
// removing a, the result is b, c. A class named in both lists is kept, because the add list is
// tested first.
void CTavUIElementBase::ReplaceClasses(const CTavUIStyleSelector* pAdd,
                                       const CTavUIStyleSelector* pRemove) {
  if (pAdd == nullptr && pRemove == nullptr) return;
  CTavUIStyleSelector add(10);
  if (pAdd != nullptr) {
    for (__POSITION* pos = pAdd->GetHeadPosition(); pos != nullptr;) {
      const CStr& s = pAdd->GetNext(pos);
      if (add.Find(s) == nullptr) add.AddTail(s);
    }
  }
  bool bChanged = false;
  CTavUIStyleSelector result(10);
  for (__POSITION* pos = m_styleSelector.GetHeadPosition(); pos != nullptr;) {
    const CStr& s = m_styleSelector.GetNext(pos);
    if (__POSITION* posAdd = add.Find(s)) {
      // What is still in the add list after the loop was not present before, and that remainder
      // counts as a change.
      add.RemoveAt(posAdd);
      result.AddTail(s);
    } else if (pRemove != nullptr && pRemove->Find(s) != nullptr) {
      bChanged = true;
    } else {
      result.AddTail(s);
    }
  }
  if (!add.IsEmpty()) bChanged = true;
  result.AddTailList(&add);
  // Avoids a full style pass when the call changes nothing, for example when it adds a class
  // already present.
  if (!bChanged) return;
  m_styleSelector.Copy(result);
  if (m_bInitialized) UpdateStyle(nullptr, GetParentEffectiveStyle());
}

// --- Colours and fonts

void CTavUIElementBase::SetColor(const CTavUIColor* pColor) {
  if (pColor != nullptr) {
    SetProperty(ForegroundColor, CTavUIVariant(pColor->m_sForeground));
    // Only the pointer is stored, so the image must stay alive as long as the element may use it.
    m_pBackgroundImage = pColor->m_pImage;
    SetProperty(BackgroundColor, CTavUIVariant(pColor->m_sBackground));
    // Defined only together with an image; otherwise the property is cleared so that an earlier
    // colour's setting does not linger.
    SetProperty(BackgroundRepeat, pColor->m_pImage != nullptr
                                      ? CTavUIVariant(!pColor->m_bImageFlag)
                                      : CTavUIVariant());
  } else {
    m_pBackgroundImage = nullptr;
    SetProperty(ForegroundColor, CTavUIVariant());
    SetProperty(BackgroundColor, CTavUIVariant());
    SetProperty(BackgroundRepeat, CTavUIVariant());
  }
  // Cleared for a given colour and for null alike, so values set earlier under these ids do not
  // survive a call. Each SetProperty on an initialised element is a change pass of its own.
  const int anCleared[] = {29, 30, 31, 32, 33, 34, 36, 37, 38, 39, 42};
  for (int nId : anCleared) SetProperty(nId, CTavUIVariant());
  // Before initialisation the image is only stored and Init is not called from here.
  if (m_bInitialized && m_pBackgroundImage != nullptr) m_pBackgroundImage->Init();
}

void CTavUIElementBase::SetFont(const CTavUIFont* pFont) {
  // Null leaves the current font in place, whereas a null colour in SetColor clears the colours.
  if (pFont == nullptr) return;
  bool bGeneric = false;
  TAV::CStringT<char16_t> sFace;
  int nSize = 0;
  int nWeight = 0;
  bool bItalic = false;
  bool bUnderline = false;
  bool bStrikeOut = false;
  pFont->GetFontProperties(bGeneric, sFace, nSize, nWeight, bItalic, bUnderline, bStrikeOut);
  // A generic font is stored under a fixed name and its face name is ignored.
  SetProperty(FontName, bGeneric ? CTavUIVariant("__tavui_font_system-default__")
                                 : CTavUIVariant(sFace));
  SetProperty(FontSize, CTavUIVariant(nSize));
  // Weight 5 is stored as 0; other weights are stored unchanged.
  SetProperty(FontWeight, CTavUIVariant(nWeight == 5 ? 0 : nWeight));
  // The sum starts at 1, so a plain font is 1 and never 0. Italic and underlined gives 1 + 2 + 4 =
  // 7.
  SetProperty(FontStyle,
              CTavUIVariant(1 + (bItalic ? 2 : 0) + (bUnderline ? 4 : 0) + (bStrikeOut ? 8 : 0)));
}

// --- Undo, element side

void CTavUIElementBase::UndoRedo(bool, const ITavUIUndoData*) {
  // The base element records no undo data, so reaching this is a programming error; a class that
  // supports undo has to override it.
  TAV_ASSERT_EX(false, 0, "FALSE", 1);
}
