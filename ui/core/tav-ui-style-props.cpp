// tav-ui-style-props.cpp: property names and the two-layer property set.
#include "ui/core/tav-ui-style-props.h"

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util-display.h"

namespace {

// Keeps style values in two maps per set, static ones in m_props and an optional dynamic layer in
// m_pDyn, and lets reads and iteration prefer the dynamic value. SetAsDynamicStyle gives each
// dynamic id an entry in m_props, so GetNext and ToString can walk that one map and still meet
// both layers. Insertions also mark the id in m_keyMask, and GetProperty takes a clear bit as
// proof that the id is absent. The name table serves the text forms of ids.
struct CPropName {
  int nId;
  const char* pszName;
};

// The named ids in ascending order.
constexpr CPropName s_aPropNames[] = {
    {1, "Visible"}, {2, "Enabled"}, {3, "Border"}, {4, "Focusable"}, {5, "DefaultFocus"},
    {7, "MinWidth"}, {8, "PreferredWidth"}, {9, "MinHeight"}, {10, "PreferredHeight"},
    {11, "NoPreferredWidth"}, {12, "NoPreferredHeight"}, {13, "PaddingLeft"},
    {14, "PaddingTop"}, {15, "PaddingRight"}, {16, "PaddingBottom"}, {17, "EnlargeWidthBy"},
    {18, "EnlargeHeightBy"}, {19, "InsetLeft"}, {20, "InsetTop"}, {21, "InsetRight"},
    {22, "InsetBottom"}, {23, "FontName"}, {24, "FontSize"}, {25, "FontWeight"},
    {26, "FontStyle"}, {27, "FontCodepage"}, {28, "BackgroundColor"},
    {29, "BackgroundSysColor"}, {30, "BackgroundImageFile"}, {31, "BackgroundImageId"},
    {32, "BackgroundImageData"}, {33, "BackgroundImageWidth"}, {34, "BackgroundImageHeight"},
    {35, "BackgroundRepeat"}, {36, "BackgroundGradient_Start"},
    {37, "BackgroundGradient_Middle"}, {38, "BackgroundGradient_End"},
    {39, "BackgroundGradient_Vertical"}, {40, "BackgroundEffect"}, {41, "ForegroundColor"},
    {42, "ForegroundSysColor"}, {44, "VScroll"}, {45, "HScroll"}, {48, "Multiline"},
    {49, "WordWrap"}, {50, "CharWrap"}, {51, "EndEllipsis"}, {52, "PathEllipsis"},
    {53, "WordEllipsis"}, {54, "DrawPrefix"}, {55, "AlignRight"}, {56, "MinWidthChars"},
    {57, "PrefWidthChars"}, {58, "MinHeightChars"}, {60, "PrefHeightChars"},
    {61, "TextSelectionStart"}, {62, "TextSelectionEnd"}, {63, "ReadOnly"},
    {64, "Protected"}, {65, "NoHideSel"}, {66, "Number"}, {67, "MaxTextLength"},
    {68, "AutoVScrollBar"}, {69, "AutoHScrollBar"}, {70, "NeedUpdateAfterChange"},
    {71, "SelectAllOnFocus"}, {72, "Overwrite"}, {75, "Default"}, {76, "ClosesWindow"},
    {77, "WantArrows"}, {78, "ClickOnSpaceAndReturn"}, {79, "AccName"}, {80, "AccRole"},
    {81, "DefaultColours"}, {82, "HandleChildWindows"}, {85, "RowGap"}, {86, "ColumnGap"},
    {89, "CellWidthLengthMode"}, {90, "CellWidthLengthValue"}, {91, "CellHeightLengthMode"},
    {92, "CellHeightLengthValue"}, {93, "CellHorizontalFill"}, {94, "CellVerticalFill"},
    {95, "CellHorizontalAlign"}, {96, "CellVerticalAlign"}, {97, "CellPaddingLeft"},
    {98, "CellPaddingTop"}, {99, "CellPaddingRight"}, {100, "CellPaddingBottom"},
    {101, "CellNextInRow"}, {102, "CellNextInColumn"}, {103, "CellSameRow"},
    {104, "CellSameCol"}, {105, "CellRelativeColumns"}, {106, "CellRelativeRows"},
    {107, "CellColumn"}, {108, "CellRow"}, {109, "CellColSpan"}, {110, "CellRowSpan"},
    {111, "CellLastInRow"}, {112, "CellLastInColumn"}, {113, "CellResetPosition"},
    {114, "IsColumnSplitter"}, {115, "IsRowSplitter"}, {116, "SplitterControlsNextColRow"},
    {117, "SplitterControlsPrevColRow"}, {118, "LimitSplitterByMinSizeOfPrevColRow"},
    {119, "LimitSplitterByMinSizeOfNextColRow"}, {120, "ProportionalSplitter"},
    {121, "LimitSplitterByParentSize"}, {122, "HoldPlace"}, {124, "HtmlTextAlign"},
    {125, "HtmlVerticalAlign"}, {126, "HtmlItemIsBlock"}, {127, "HtmlItemLastInLine"},
    {128, "HtmlItemWidthMode"}, {129, "HtmlItemAlignHorizontal"},
    {130, "HtmlItemAlignVertical"},
};

// Scans from the front; an id in a gap, such as 6 or 43, runs through to null. The result is a
// string literal, so no caller frees it.
const char* PropName(int nId) {
  for (const CPropName& name : s_aPropNames) {
    if (name.nId == nId) return name.pszName;
  }
  return nullptr;
}

// A map with the parameters every property map is built with.
CTavUIStylePropertySet::CPropMap* NewPropMap() {
  // These arguments match the m_props initialiser in the constructor; keep the two in step. The
  // caller owns the new map and hands it to m_pDyn.
  return new CTavUIStylePropertySet::CPropMap(17, 0.75f, 0.25f, 2.25f, 10);
}

}  // namespace

TAV::CStringT<char16_t> TavUITranslatePropIDToString(int nId) {
  TAV::CStringT<char16_t> s;
  const char* pszName = PropName(nId);
  // %S takes a narrow string in a wide format, so the char names need no conversion. Without a
  // name the result stays empty, which PropIdToString uses to choose its fallback.
  if (pszName != nullptr) s.Format(u"%S(%d)", pszName, nId);
  return s;
}

CTavUIStylePropertySet::CTavUIStylePropertySet() : m_props(17, 0.75f, 0.25f, 2.25f, 10) {}

CTavUIStylePropertySet::CTavUIStylePropertySet(const CTavUIStylePropertySet& other)
    : CTavUIStylePropertySet() {
  *this = other;
}

CTavUIStylePropertySet& CTavUIStylePropertySet::operator=(const CTavUIStylePropertySet& other) {
  if (this == &other) return *this;
  m_props.Copy(other.m_props);
  // The mask is replaced, not merged, because both layers are replaced too. It must travel with
  // the maps: a missing bit would make GetProperty deny a copied value.
  for (int i = 0; i < kMaskedIds / 64; i++) m_keyMask[i] = other.m_keyMask[i];
  if (other.m_pDyn == nullptr) {
    m_pDyn.Free();
  } else {
    // A dynamic map that already exists is reused; a null one has to be created before Copy can
    // fill it.
    if (m_pDyn == nullptr) m_pDyn.Attach(NewPropMap());
    m_pDyn->Copy(*other.m_pDyn);
  }
  return *this;
}

CTavUIStylePropertySet::~CTavUIStylePropertySet() {}

void CTavUIStylePropertySet::SetProperty(int nId, const CTavUIVariant& value) {
  // Without this bit GetProperty would return null for the value stored on the next line.
  NoteKey(nId);
  m_props.SetAt(nId, value);
}

const CTavUIVariant* CTavUIStylePropertySet::GetProperty(int nId) const {
  // Id 133 is bit 5 of mask word 2 (2 * 64 + 5). Ids outside 0 to 191 have no bit and go on to the
  // map look-ups.
  if (!MayHold(nId)) return nullptr;
  if (m_pDyn != nullptr) {
    const CPair* pDyn = m_pDyn->Lookup(nId);
    // The pointer leads into the map, not to a copy, so it must not be kept across a call that
    // removes the entry or frees the layer.
    if (pDyn != nullptr) return &pDyn->m_value;
  }
  const CPair* prop_pair = m_props.Lookup(nId);
  if (prop_pair == nullptr) return nullptr;
  TAV_SOFTASSERT(!prop_pair->m_value.IsUndefined());
  return &prop_pair->m_value;
}

void CTavUIStylePropertySet::RemoveProperty(int nId) {
  if (m_pDyn != nullptr && m_pDyn->Lookup(nId) != nullptr) {
    // Erasing the entry would hide the dynamic value from iteration, which walks m_props only. The
    // mask bit needs no update, since SetAsDynamicStyle has set it.
    m_props.SetAt(nId, CTavUIVariant::varUndefined);
  } else {
    // The mask bit stays set; a stale bit costs one fruitless look-up and never a wrong answer.
    m_props.RemoveKey(nId);
  }
}

void CTavUIStylePropertySet::AddOverwrite(const CTavUIStylePropertySet& other) {
  for (__POSITION* pos = other.m_props.GetStartPosition(); pos != nullptr;) {
    const CPair* pPair = other.m_props.GetNext(pos);
    // Skipping undefined values means that a sheet rule holding one leaves the value of an earlier
    // rule in place.
    if (pPair->m_value.IsUndefined()) continue;
    NoteKey(pPair->m_key);
    m_props.SetAt(pPair->m_key, pPair->m_value);
  }
}

void CTavUIStylePropertySet::SetAsDynamicStyle(const CTavUIStylePropertySet& dynamic) {
  // The placeholders of the previous layer go first.
  for (__POSITION* pos = m_props.GetStartPosition(); pos != nullptr;) {
    // GetNext moves pos on before the removal, so the loop never continues from an entry that is
    // gone.
    __POSITION* posCur = pos;
    if (m_props.GetNext(pos)->m_value.IsUndefined()) m_props.RemoveAtPos(posCur);
  }
  if (m_pDyn == nullptr) m_pDyn.Attach(NewPropMap());
  m_pDyn->Copy(dynamic.m_props);
  // The ids arrive by a whole-map copy that bypasses NoteKey, so their bits are merged here; the
  // bits of the static values must survive.
  NoteKeys(dynamic.m_keyMask);
  for (__POSITION* pos = m_pDyn->GetStartPosition(); pos != nullptr;) {
    const int nId = m_pDyn->GetNext(pos)->m_key;
    // With static {23} and dynamic {23, 41}, id 23 keeps its static value and 41 gets a
    // placeholder, so GetCount gives 2.
    if (m_props.Lookup(nId) == nullptr) m_props.SetAt(nId, CTavUIVariant::varUndefined);
  }
}

void CTavUIStylePropertySet::GetDynamicStyle(CTavUIStylePropertySet& out) const {
  out.Reset();
  if (m_pDyn != nullptr) {
    out.m_props.Copy(*m_pDyn);
    // The mask covers both layers, so out may get bits for ids it lacks. That is harmless, as a
    // set bit only permits a look-up.
    out.NoteKeys(m_keyMask);
  }
}

void CTavUIStylePropertySet::Reset() {
  m_props.RemoveAll();
  m_pDyn.Free();
  // Bits may be cleared only because both maps have just been emptied.
  for (uint64_t& m : m_keyMask) m = 0;
}

const CTavUIStylePropertySet::CPair* CTavUIStylePropertySet::GetNext(__POSITION*& pos) const {
  const CPair* prop_pair = m_props.GetNext(pos);
  if (m_pDyn != nullptr) {
    // The main entry supplies only the key here. An undefined main value is legitimate as long as
    // this look-up succeeds; otherwise the assertion below fires.
    const CPair* pDyn = m_pDyn->Lookup(prop_pair->m_key);
    if (pDyn != nullptr) return pDyn;
  }
  TAV_SOFTASSERT(!prop_pair->m_value.IsUndefined());
  return prop_pair;
}

TAV::CStringT<char16_t> CTavUIStylePropertySet::PropIdToString(int nId) const {
  TAV::CStringT<char16_t> s = TavUITranslatePropIDToString(nId);
  if (s.IsEmpty()) s = TavIntToString(nId);
  return s;
}

TAV::CStringT<char16_t> CTavUIStylePropertySet::ToString() const {
  TAV::CStringT<char16_t> s;
  for (__POSITION* pos = m_props.GetStartPosition(); pos != nullptr;) {
    // Reads m_props directly instead of through the member GetNext, which would hide the static
    // value under a dynamic one. An entry with both reads like "FontName(23)=a (static - b)".
    const CPair* pPair = m_props.GetNext(pos);
    const CPair* pDyn = m_pDyn != nullptr ? m_pDyn->Lookup(pPair->m_key) : nullptr;
    s += PropIdToString(pPair->m_key);
    s += u"=";
    if (pDyn != nullptr) {
      s += pDyn->m_value.ToString();
      s += u" (static - ";
      s += pPair->m_value.ToString();
      s += u")";
    } else {
      s += pPair->m_value.ToString();
    }
    // GetNext has already advanced pos, so null here means the last entry and no trailing
    // separator is written.
    if (pos != nullptr) s += u"; ";
  }
  return s;
}
