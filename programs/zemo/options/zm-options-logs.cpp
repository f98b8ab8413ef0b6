// zm-options-logs.cpp: the Logs tab: the client's log detail level and
// how many days its logs are kept.
#include "programs/zemo/options/zm-options-tabs.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kLogsIcons[] =
    "<const name='tab-icon-log.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' "
    "height='24' viewBox='0 0 24 24'><rect x='5' y='3' width='14' height='18' rx='1' fill='none' "
    "stroke='#686a6a' stroke-width='2'/><path d='M8 8h8M8 12h8M8 16h5' stroke='#686a6a' "
    "stroke-width='2'/></svg></const>"
    "<const name='tab-icon-log-dark.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' "
    "height='24' viewBox='0 0 24 24'><rect x='5' y='3' width='14' height='18' rx='1' fill='none' "
    "stroke='#c1c1c1' stroke-width='2'/><path d='M8 8h8M8 12h8M8 16h5' stroke='#c1c1c1' "
    "stroke-width='2'/></svg></const>";

// Must equal the number of options in the log-level list of GetContent. The item index and the
// stored level are the same number, and both loading and saving check against this limit.
constexpr int kLevels = 4;

}  // namespace

CZemoLogsTab::CZemoLogsTab(IZemoOptionsHost& host)
    : CZemoOptionsTab(host, "Logs", "program-logs-tab") {}

CStr CZemoLogsTab::GetIcons() { return kLogsIcons; }

CStr CZemoLogsTab::GetContent() {
  return "<fieldset><legend>Logs</legend><table class='page-group'>"
         "<tr tooltiptext='Level of detail for logs shown in log window.'><td "
         "cellwidth='flexy'>Level of "
         "log detail</td><td><select id='log-level'><option>0 - Critical</option><option>1 - "
         "Errors</option><option>2 - Actions</option><option>3 - Details</option></select>"
         "</td></tr>"
         "<tr tooltiptext='Keep logs for this many days'><td cellwidth='flexy'>Retain logs for "
         "this many days</td>"
         "<td><input type='number' id='log-retain-days' min='0' max='5000' step='1'></td></tr>"
         "</table></fieldset>";
}

void CZemoLogsTab::LoadOwnValues() {
  const ZemoShellOptions& o = m_app.Options().m_shell;
  // A stored level beyond the list shows the most detailed item.
  int nLevel = o.m_llLogLevel;
  // Brings the stored level into 0 to kLevels - 1, so that the index names an existing item: a
  // stored 7 selects item 3, a stored -1 selects item 0.
  if (nLevel < 0) nLevel = 0;
  if (nLevel >= kLevels) nLevel = kLevels - 1;
  m_pDoc->SetSelectedItem("log-level", nLevel);
  m_pDoc->SetNumericValue("log-retain-days", o.m_nRetainLogsDays);
}

void CZemoLogsTab::SaveOwnValues() {
  ZemoShellOptions& o = m_app.Options().m_shell;
  const int nLevel = m_pDoc->GetIndexOfSelectedItem("log-level");
  // A negative index or one past the list leaves the stored level unchanged.
  if (nLevel >= 0 && nLevel < kLevels) o.m_llLogLevel = nLevel;
  int nDays = m_pDoc->GetNumericValue("log-retain-days");
  // Repeats the min and max of the input element, so the record receives 0 to 5000 whatever the
  // field gives: 6000 is stored as 5000, -3 as 0.
  if (nDays < 0) nDays = 0;
  if (nDays > 5000) nDays = 5000;
  // Only a changed count asks for a clean-up. The count is stored first, so the record already
  // holds the new limit when the cleaner is called.
  if (nDays != o.m_nRetainLogsDays) {
    o.m_nRetainLogsDays = nDays;
    m_app.AccelerateLogCleanUp();
  }
}
