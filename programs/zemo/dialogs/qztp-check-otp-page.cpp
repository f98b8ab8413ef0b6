// qztp-check-otp-page.cpp: the one-time-password page.
#include "programs/zemo/dialogs/qztp-check-otp-page.h"

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "ui/markup/tav-html.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// The product's logo: a blue rounded square with a white "Z".
const char kLogoSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24mm\" height=\"24mm\" "
    "viewBox=\"0 0 24 24\">"
    "<rect x=\"0.5\" y=\"0.5\" width=\"23\" height=\"23\" rx=\"5\" ry=\"5\" fill=\"#1F6FEB\"/>"
    "<path d=\"M6.5 6.5 H17.5 V8.6 L9.6 15.4 H17.5 V17.5 H6.5 V15.4 L14.4 8.6 H6.5 Z\" "
    "fill=\"#FFFFFF\"/>"
    "</svg>";

// The English texts of the page's ids.
struct CPageText {
  const char* pszId;
  const char* pszEnglish;
};
const CPageText kTitle = {"QzConnSetup_OTP_Title", "Confirm it's you"};
const CPageText kOtherAppTitle = {"QzConnSetup_OTP_OtherAppTitle", "Connect your Quorvane account"};
const CPageText kCaption = {"QzConnSetup_OTP_Caption", "Enter the code sent to your Email address"};

CStr MarkupEscape(const CStr& s) {
  return SimpleDOM::HtmlEscapeForOutput(s);
}

// The text of the id in the loaded language tables, else the English one.
CStr PageText(const CPageText& text) {
  CStr sText;
  if (!CLocalizedString::StringIdToLocalized(text.pszId, sText) || sText.IsEmpty())
    sText = text.pszEnglish;
  return MarkupEscape(sText);
}

// The boxes keep the toolkit's own type and cell size here: the markup
// dialog sizes its window before a cell's CSS size or an input's CSS font
// applies, so either would clip the row of boxes.
CStr PageMarkup() {
  CStr s =
      "<html>\n<head>\n<title>Zemo</title>\n"
      "<style>\n"
      ".title { font-size: 23px; font-weight: semibold; }\n"
      ".caption { font-size: 14px; }\n"
      ".bg { background-color: #FFFFFF; }\n"
      "</style>\n"
      "<style platform=\"mac\">\n"
      ".title { font-family: \"Helvetica Neue Light\"; font-size: 32px; }\n"
      ".caption { font-size: 18px; }\n"
      ".input_td { width: 26px; height: 38px; font-size: 38px; }\n"
      "@media (prefers-color-scheme: dark) { .bg { background-color: rgb(28,28,28); } }\n"
      "</style>\n"
      "<style platform=\"windows\">\n"
      ".caption { font-size: 14px; }\n"
      "</style>\n"
      "</head>\n<body class=\"bg\">\n"
      "<dialogmark id=\"IDC_Qz_UniqueInvisibleStatic\" value=\"_Zemo_Dialog_220373_\">\n"
      "<table gaps=\"23\" cellpadding=\"23\">\n"
      "<tr><td align=\"center\"><img id=\"pLogo\" src=\"const://?name=logo.svg\" width=\"96\" "
      "height=\"96\"></td></tr>\n";
  s +=
      "<tr><td align=\"center\" id=\"pTitle\" class=\"title\">" + PageText(kTitle) + "</td></tr>\n";
  s += "<tr><td align=\"center\" id=\"pCustomTitle\" class=\"title\">" + PageText(kOtherAppTitle) +
       "</td></tr>\n";
  s += "<tr><td align=\"center\" id=\"pCaption\" class=\"caption\">" + PageText(kCaption) +
       "</td></tr>\n";
  s += "<tr><td align=\"center\"><table columngap=\"12\"><tr>\n";
  for (int i = 1; i <= MAX_OTP_FIELD_COUNT; ++i) {
    CStr sCell;
    sCell.Format(
        "<td class=\"input_td\"><input type=\"number\" min=\"0\" max=\"9\" id=\"pK%d\" "
        "onchange=\"OnK%d\"></td>\n",
        i, i);
    s += sCell;
  }
  s += "</tr></table></td></tr>\n</table>\n</body>\n</html>\n";
  return s;
}

}  // namespace

CCheckOTPPage::CCheckOTPPage() {
  AddNamedConstant("logo.svg", kLogoSvg);
  TavTermErr err;
  CStr sErr;
  const bool rc = LoadFromHtml(PageMarkup(), err, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 0);
  if (rc) SetVisible("pCustomTitle", false);
}

CCheckOTPPage::~CCheckOTPPage() = default;

void CCheckOTPPage::CustomizeForProduct(bool bOwnLook) {
  if (bOwnLook) return;
  SetVisible("pLogo", false);
  SetVisible("pTitle", false);
  SetVisible("pCustomTitle", true);
}

void CCheckOTPPage::TranslateEventCoords(CTavUIEvent* pEvent) {
  CTavUIHtmlDialog::TranslateEventCoords(pEvent);
}

void CCheckOTPPage::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sEventId == "OnCmd") {
    if (pEvent != nullptr && pEvent->m_nCommandId == 1) bPassOn = IsAllSymbolFilled();
    return;
  }
  if (sEventId.GetLength() != 4 || sEventId.Left(3) != "OnK") return;
  const int nField = sEventId[3] - '0';
  if (nField < 1 || nField > MAX_OTP_FIELD_COUNT) return;
  bPassOn = false;
  if (m_bWritingBoxes) return;  // the change is our own writing
  if (nField <= 4) {
    if (CheckAndSetFocus(nField)) EndDialog(1);
  } else {
    CheckAndCloseDialog(nField);
  }
}

CStr CCheckOTPPage::BoxId(int nFieldID) {
  CStr sId;
  sId.Format("pK%d", nFieldID);
  return sId;
}

void CCheckOTPPage::WriteBox(int nFieldID, const CStrW& sText) {
  m_bWritingBoxes = true;
  SetText(BoxId(nFieldID), GfUnicodeToUtf8(sText));
  m_bWritingBoxes = false;
}

bool CCheckOTPPage::CheckAndSetFocus(int nFieldID) {
  const bool bInRange = nFieldID > 0 && nFieldID <= MAX_OTP_FIELD_COUNT;
  TAV_ASSERT_EX(bInRange, 0, "nFieldID > 0 && nFieldID <= MAX_OTP_FIELD_COUNT", 0);
  if (!bInRange) return false;
  CStrW sText = GfUtf8ToUnicode(GetText(BoxId(nFieldID)));
  if (sText.GetLength() == 2) {
    // A digit typed into a filled box: the new one stays.
    sText = sText.Mid(1);
    WriteBox(nFieldID, sText);
  }
  if (sText.GetLength() == 1) {
    m_code[nFieldID - 1] = sText[0];
    SetFocusById(BoxId(nFieldID % MAX_OTP_FIELD_COUNT + 1));
  } else if (sText.IsEmpty()) {
    m_code[nFieldID - 1] = 0;
  } else {
    // A pasted code fills the boxes from this one on.
    for (int i = 0; i < sText.GetLength() && nFieldID - 1 + i < MAX_OTP_FIELD_COUNT; ++i)
      m_code[nFieldID - 1 + i] = sText[i];
    RestoreControls();
    const int nEmpty = GetFirstEmptyFieldIndex();
    if (nEmpty >= 0) {
      SetFocusById(BoxId(nEmpty + 1));
      return false;
    }
    return true;
  }
  return IsAllSymbolFilled();
}

void CCheckOTPPage::CheckAndCloseDialog(int nFieldID) {
  if (CheckAndSetFocus(nFieldID)) EndDialog(1);
}

void CCheckOTPPage::RestoreControls() {
  for (int i = 0; i < MAX_OTP_FIELD_COUNT; ++i) {
    CStrW sText;
    if (m_code[i] != 0) sText += m_code[i];
    WriteBox(i + 1, sText);
  }
}

bool CCheckOTPPage::IsAllSymbolFilled() const { return GetFirstEmptyFieldIndex() < 0; }

int CCheckOTPPage::GetFirstEmptyFieldIndex() const {
  for (int i = 0; i < MAX_OTP_FIELD_COUNT; ++i) {
    if (m_code[i] == 0) return i;
  }
  return -1;
}

CStr CCheckOTPPage::GetCode() const {
  CStrW sCode;
  for (char16_t c : m_code) {
    if (c != 0) sCode += c;
  }
  return GfUnicodeToUtf8(sCode);
}
