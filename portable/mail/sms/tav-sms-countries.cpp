// tav-sms-countries.cpp: the SMS country table, the rejected numbers and
// the statistics made from them (tav-sms.h).
#include "portable/core/tav-string-util-display.h"
#include "portable/mail/sms/tav-sms-internal.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

// Holds the built-in price and permission list for SMS destinations, the counters kept while
// messages go out, and the reports drawn from them. The constant rows are copied into
// g_SMS_Countries by TavInitSMScountries, which the send path runs when it finds that map empty.
// Sends then raise the counts and totals in the map, and the report functions read them back as
// HTML or CSV. The functions that report or reset this state take g_csSMS themselves, while
// TavInitSMScountries relies on its caller to hold it.
struct CCountryRow {
  // Matched as a prefix of the phone number, with the longest match winning, so row order has no
  // effect. A number starting +1246 meets both "+1" and "+1246" and is judged by the Barbados row.
  const char* pszCode;
  // Zero blocks the destination. A blocked row still has a purpose: without "+1246" here, those
  // numbers would fall under the allowed "+1" row.
  int nAllowed;
  const char* pszName;
  // Added to the country's running total once for each message that passes the country test.
  int nCost;
  // Compared with the total after the current message's cost has been added. For the UK row, cost
  // 4 and limit 2000, the 499th message brings the total to 1996 and goes out, while the 500th
  // reaches 2000 and is refused.
  int nLimit;
};

// Code, allowed, name, cost, limit.
constexpr CCountryRow kCountries[] = {
    {"+1", 1, "US Canada", 1, 9900},
    {"+1671", 1, "Guam", 1, 500},
    {"+27", 1, "South Africa", 3, 500},
    {"+423", 1, "Liechtenstein", 3, 500},
    {"+595", 1, "Paraguay", 3, 500},
    {"+66", 1, "Thailand", 3, 500},
    {"+90", 1, "Turkey", 3, 500},
    {"+973", 1, "Bahrain", 3, 500},
    {"+1787", 1, "Puerto Rico", 4, 500},
    {"+1939", 1, "Puerto Rico", 4, 500},
    {"+258", 1, "Mozambique", 4, 500},
    {"+260", 1, "Zambia", 4, 500},
    {"+298", 1, "Faroe", 4, 500},
    {"+299", 1, "Greenland", 4, 500},
    {"+370", 1, "Lithuania", 4, 500},
    {"+44", 1, "UK", 4, 2000},
    {"+48", 1, "Poland", 4, 500},
    {"+506", 1, "Costa Rica", 4, 500},
    {"+853", 1, "Macau", 4, 500},
    {"+86", 1, "China", 4, 500},
    {"+351", 1, "Portugal", 5, 500},
    {"+503", 1, "El Salvador", 5, 500},
    {"+82", 1, "South Korea", 5, 500},
    {"+91", 1, "India", 5, 700},
    {"+960", 1, "Maldives", 5, 500},
    {"+1441", 1, "Bermuda", 6, 500},
    {"+1758", 1, "St Lucia", 6, 500},
    {"+1809", 1, "Dom Rep", 6, 500},
    {"+1829", 1, "Dom Rep", 6, 500},
    {"+1849", 1, "Dom Rep", 6, 500},
    {"+244", 1, "Angola", 6, 500},
    {"+382", 1, "Montenegro", 6, 500},
    {"+385", 1, "Croatia", 6, 500},
    {"+45", 1, "Denmark", 6, 500},
    {"+46", 1, "Sweden", 6, 500},
    {"+51", 1, "Peru", 6, 500},
    {"+52", 1, "Mexico", 6, 500},
    {"+55", 1, "Brazil", 6, 500},
    {"+57", 1, "Colombia", 6, 500},
    {"+61", 1, "Australia", 6, 2000},
    {"+852", 1, "Hong Kong", 6, 500},
    {"+856", 1, "Laos", 6, 500},
    {"+886", 1, "Taiwan", 6, 500},
    {"+30", 1, "Greece", 7, 500},
    {"+354", 1, "Iceland", 7, 500},
    {"+356", 1, "Malta", 7, 500},
    {"+371", 1, "Latvia", 7, 500},
    {"+373", 1, "Moldova", 7, 500},
    {"+47", 1, "Norway", 7, 500},
    {"+504", 1, "Honduras", 7, 500},
    {"+505", 1, "Nicaragua", 7, 500},
    {"+56", 1, "Chile", 7, 500},
    {"+58", 1, "Venezuela", 7, 500},
    {"+974", 1, "Qatar", 7, 500},
    {"+220", 1, "Gambia", 8, 500},
    {"+231", 1, "Liberia", 8, 500},
    {"+33", 1, "France", 8, 1400},
    {"+352", 1, "Luxembourg", 8, 500},
    {"+353", 1, "Ireland", 8, 500},
    {"+381", 1, "Serbia", 8, 500},
    {"+40", 1, "Romania", 8, 500},
    {"+41", 1, "Switzerland", 8, 1100},
    {"+507", 1, "Panama", 8, 500},
    {"+54", 1, "Argentina", 8, 500},
    {"+81", 1, "Japan", 8, 2500},
    {"+1242", 1, "Bahamas", 9, 500},
    {"+297", 1, "Aruba", 9, 500},
    {"+34", 1, "Spain", 9, 700},
    {"+350", 1, "Gibraltar", 9, 500},
    {"+357", 1, "Cyprus", 9, 500},
    {"+358", 1, "Finland", 9, 500},
    {"+386", 1, "Slovenia", 9, 500},
    {"+387", 1, "Bosnia", 9, 500},
    {"+421", 1, "Slovakia", 9, 500},
    {"+598", 1, "Uruguay", 9, 500},
    {"+599", 1, "Antilles", 9, 500},
    {"+971", 1, "UAE", 9, 500},
    {"+254", 1, "Kenya", 10, 500},
    {"+255", 1, "Tanzania", 10, 500},
    {"+266", 1, "Lesotho", 10, 500},
    {"+31", 1, "Netherlands", 10, 1600},
    {"+36", 1, "Hungary", 10, 500},
    {"+372", 1, "Estonia", 10, 500},
    {"+383", 1, "Kosovo", 10, 500},
    {"+39", 1, "Italy", 10, 2000},
    {"+43", 1, "Austria", 10, 500},
    {"+49", 1, "Germany", 10, 4400},
    {"+591", 1, "Bolivia", 10, 500},
    {"+64", 1, "New Zealand", 10, 500},
    {"+966", 1, "Saudi Arabia", 10, 500},
    {"+972", 1, "Israel", 10, 1200},
    {"+212", 1, "Morocco", 11, 500},
    {"+233", 1, "Ghana", 11, 500},
    {"+238", 1, "Cabo Verde", 11, 500},
    {"+376", 1, "Andorra", 11, 500},
    {"+265", 1, "Malawi", 12, 500},
    {"+967", 1, "Yemen", 24, 500},
    {"+65", 0, "Singapore", 5, 500},
    {"+92", 0, "Pakistan", 5, 500},
    {"+420", 0, "Czech Rep", 6, 500},
    {"+264", 0, "Namibia", 7, 500},
    {"+1246", 0, "Barbados", 9, 500},
    {"+1264", 0, "Anguilla", 9, 500},
    {"+1268", 0, "Antigua", 9, 500},
    {"+1340", 0, "UVI", 9, 500},
    {"+1345", 0, "Caymans", 9, 500},
    {"+1473", 0, "Grenada", 9, 500},
    {"+1649", 0, "Turks Caicos", 9, 500},
    {"+1664", 0, "Montserrat", 9, 500},
    {"+1670", 0, "Mariana Is", 9, 500},
    {"+1721", 0, "St Martin", 9, 500},
    {"+1767", 0, "Dominica", 9, 500},
    {"+1784", 0, "St Vincent", 9, 500},
    {"+1868", 0, "Trinidad Tobago", 9, 500},
    {"+1869", 0, "St Kitts Nevis", 9, 500},
    {"+250", 0, "Rwanda", 9, 500},
    {"+53", 0, "Cuba", 9, 500},
    {"+60", 0, "Malaysia", 9, 500},
    {"+87", 0, "Inmarsat and Satellites", 9, 500},
    {"+964", 0, "Iraq", 9, 500},
    {"+242", 0, "Rep Congo", 10, 500},
    {"+267", 0, "Botswana", 10, 500},
    {"+256", 0, "Uganda", 11, 500},
    {"+32", 0, "Belgium", 11, 500},
    {"+378", 0, "San Marino", 11, 500},
    {"+379", 0, "Vatican", 11, 500},
    {"+502", 0, "Guatemala", 11, 500},
    {"+850", 0, "North Korea", 11, 500},
    {"+968", 0, "Oman", 11, 500},
    {"+1658", 0, "Jamaica", 12, 500},
    {"+1684", 0, "Samoa", 12, 500},
    {"+1876", 0, "Jamaica", 12, 500},
    {"+243", 0, "DR Congo", 12, 500},
    {"+252", 0, "Somalia", 12, 500},
    {"+263", 0, "Zimbabwe", 12, 500},
    {"+359", 0, "Bulgaria", 12, 500},
    {"+380", 0, "Ukraine", 12, 500},
    {"+84", 0, "Vietnam", 12, 500},
    {"+855", 0, "Cambodia", 12, 500},
    {"+977", 0, "Nepal", 12, 500},
    {"+995", 0, "Georgia", 12, 500},
    {"+20", 0, "Egypt", 13, 500},
    {"+961", 0, "Lebanon", 13, 500},
    {"+965", 0, "Kuwait", 13, 500},
    {"+993", 0, "Turkmenistan", 13, 500},
    {"+221", 0, "Senegal", 14, 500},
    {"+227", 0, "Niger", 14, 500},
    {"+374", 0, "Armenia", 14, 500},
    {"+501", 0, "Belize", 14, 500},
    {"+509", 0, "Gaiti", 14, 500},
    {"+1284", 0, "BVI", 15, 500},
    {"+216", 0, "Tunisia", 15, 500},
    {"+593", 0, "Ecuador", 15, 500},
    {"+962", 0, "Jordan", 15, 500},
    {"+234", 0, "Nigeria", 16, 500},
    {"+249", 0, "Sudan", 16, 500},
    {"+251", 0, "Ethiopia", 16, 500},
    {"+95", 0, "Myanmar", 16, 500},
    {"+98", 0, "Iran", 16, 500},
    {"+213", 0, "Algeria", 17, 500},
    {"+261", 0, "Madagascar", 17, 500},
    {"+63", 0, "Philippines", 17, 500},
    {"+93", 0, "Afghanistan", 17, 500},
    {"+976", 0, "Mongolia", 17, 500},
    {"+218", 0, "Libya", 18, 500},
    {"+7", 0, "Russia", 18, 500},
    {"+997", 0, "Kazakhstan", 18, 500},
    {"+262", 0, "Reunion", 19, 500},
    {"+290", 0, "St Helena", 19, 500},
    {"+377", 0, "Monaco", 19, 500},
    {"+67", 0, "Pacific Isl-1", 19, 500},
    {"+68", 0, "Pacific Isl-2", 19, 500},
    {"+69", 0, "Pacific Isl-3", 19, 500},
    {"+996", 0, "Kyrgyzstan", 19, 500},
    {"+880", 0, "Bangladesh", 20, 500},
    {"+375", 0, "Belarus", 21, 500},
    {"+62", 0, "Indonesia", 21, 500},
    {"+94", 0, "Sri Lanka", 21, 500},
    {"+994", 0, "Azerbaijan", 23, 500},
    {"+992", 0, "Tajikistan", 24, 500},
    {"+963", 0, "Syria", 25, 500},
    {"+975", 0, "Bhutan", 25, 500},
    {"+998", 0, "Uzbekistan", 26, 500},
    {"+970", 0, "Palestine", 33, 500},
    {"+979", 0, "Intl Premium", 99, 500},
};

}  // namespace

// Not recursive, so a function that holds it must not call another one that locks it, such as
// TavSmsTotalSent.
std::mutex g_csSMS;
// Keyed by country code. Being empty is a signal as well as a state: the next send takes it to
// mean that the rows must be loaded again.
TAV::CRBMap<CStr, TavSmsCountry> g_SMS_Countries;
// Keyed by phone number with the refusal text as value, so a number refused repeatedly takes one
// entry that holds its latest text.
TAV::CRBMap<CStr, CStr> g_SMS_RejectedNumbers;
// Null until the first counted message or the first reset, whichever comes first.
CTime g_WeeklySmsCountStartedTime;
// Left alone by TavSmsResetStats, so it goes on growing across counting periods.
int64_t g_nTotalSmsSent = 0;
// Raised together with g_nTotalSmsSent, but set back to zero by TavSmsResetStats. The length of
// the "week" therefore depends on when that function is called, not on a clock test here.
int32_t g_nWeeklySmsSent = 0;

// Builds each entry with the four-argument constructor, which leaves m_count and m_total at zero.
// Running it on a filled table would therefore wipe the statistics and reopen countries that had
// reached their limit. It takes no lock because the sender already holds g_csSMS, and locking
// again would deadlock.
void TavInitSMScountries() {
  for (const CCountryRow& r : kCountries)
    g_SMS_Countries.SetAt(CStr(r.pszCode), TavSmsCountry(r.nAllowed, r.pszName, r.nCost, r.nLimit));
}

// Adds to the text already in sHtml instead of clearing it, so a caller can place the report
// inside a larger page. The lock is held for the whole build, which keeps the TOTAL row in step
// with the country rows above it even while other threads send.
void TavSmsGetStats(CStr& sHtml) {
  std::lock_guard<std::mutex> lock(g_csSMS);
  sHtml += "<p><h2>SMS Sent";
  // Before the first counted message there is no period to show, and the heading stays a plain
  // "SMS Sent".
  if (!g_WeeklySmsCountStartedTime.IsNull()) {
    sHtml += ":  " + CTimeToStrLocalA(g_WeeklySmsCountStartedTime) + "  -  " +
             CTimeToStrLocalA(CTime::GetCurrentTime());
  }
  sHtml +=
      "</h2><table border=1>\n<tr><td>Code</td><td>Country</td><td align=right>Count</td><td "
      "align=right>Cost</td>\n";
  // Summed afresh from the map on each call. They cover the current period, because a reset
  // removes the entries they come from.
  unsigned int nCount = 0, nTotal = 0;
  for (__POSITION* pos = g_SMS_Countries.GetHeadPosition(); pos;) {
    const auto* p = g_SMS_Countries.GetNext(pos);
    const TavSmsCountry& c = p->m_value;
    nCount += static_cast<unsigned>(c.m_count);
    nTotal += static_cast<unsigned>(c.m_total);
    // The table holds every known destination, so those without a message in this period are left
    // out to keep the report short. They add zero to the sums above.
    if (c.m_count == 0) continue;
    CStr sRow;
    // Format takes C strings for %s, hence the GetRawString calls. The temporaries made by
    // Count32ToStringThou3A live until the end of this full statement, so their pointers remain
    // valid during the call.
    sRow.Format(
        "<tr><td>%s</td><td align=right>%s</td><td align=right>%s</td><td align=right>%s</td>\n",
        p->m_key.GetRawString(), c.m_name.GetRawString(),
        Count32ToStringThou3A(static_cast<unsigned>(c.m_count)).GetRawString(),
        Count32ToStringThou3A(static_cast<unsigned>(c.m_total)).GetRawString());
    sHtml += sRow;
  }
  // Written even when no country row was, in which case both sums are zero.
  CStr sTotal;
  sTotal.Format("<tr><td colspan=2>TOTAL</td><td align=right>%s</td><td align=right>%s</td>\n",
                Count32ToStringThou3A(nCount).GetRawString(),
                Count32ToStringThou3A(nTotal).GetRawString());
  sHtml += sTotal;
  sHtml += "</table>\n";
  sHtml += "<p><h2>SMS Rejected</h2><table border=1>\n";
  sHtml += "<tr><td>Phone</td><td align=right>Text</td>\n";
  // GetNext moves pos on before the entry is used, and a null pos ends the loop, so an empty map
  // yields just the header row.
  for (__POSITION* pos = g_SMS_RejectedNumbers.GetHeadPosition(); pos;) {
    const auto* p = g_SMS_RejectedNumbers.GetNext(pos);
    sHtml += "<tr><td>" + p->m_key + "</td><td align=left>" + p->m_value + "</td>\n";
  }
  sHtml += "</table>\n";
}

// Unlike the HTML report, this one clears both outputs first, so earlier contents are lost. It
// writes neither header lines nor a total, and with nothing counted or rejected both strings come
// back empty.
void TavSmsGetStatsAsCSV(CStr& sCountries, CStr& sRejected) {
  std::lock_guard<std::mutex> lock(g_csSMS);
  sCountries.Empty();
  sRejected.Empty();
  for (__POSITION* pos = g_SMS_Countries.GetHeadPosition(); pos;) {
    const auto* p = g_SMS_Countries.GetNext(pos);
    if (p->m_value.m_count == 0) continue;
    CStr sLine;
    // The numbers are written as plain %d digits, not with the formatting helper of the HTML
    // report, so that a program can read them back.
    sLine.Format("%s,%s,%d,%d\n", p->m_key.GetRawString(), p->m_value.m_name.GetRawString(),
                 p->m_value.m_count, p->m_value.m_total);
    sCountries += sLine;
  }
  for (__POSITION* pos = g_SMS_RejectedNumbers.GetHeadPosition(); pos;) {
    const auto* p = g_SMS_RejectedNumbers.GetNext(pos);
    sRejected += p->m_key + "," + p->m_value + "\n";
  }
}

// Clears both maps, the weekly counter and the start time under one lock, so no report can show a
// half-reset period. Emptying the totals also lets countries that had reached their cost limit
// accept messages again.
void TavSmsResetStats() {
  std::lock_guard<std::mutex> lock(g_csSMS);
  // The rows are not reloaded here. The next send finds the map empty and calls
  // TavInitSMScountries, and until then the reports list no countries.
  g_SMS_Countries.RemoveAll();
  g_SMS_RejectedNumbers.RemoveAll();
  g_nWeeklySmsSent = 0;
  // Set to the present instead of null, so the new period starts at the reset and not at the next
  // message.
  g_WeeklySmsCountStartedTime = CTime::GetCurrentTime();
}

// Locks even for a single read, because another thread may be raising the counter and an unguarded
// read would be a data race. The value can be out of date by the time the caller uses it.
int64_t TavSmsTotalSent() {
  std::lock_guard<std::mutex> lock(g_csSMS);
  return g_nTotalSmsSent;
}

int32_t TavSmsWeeklySent() {
  std::lock_guard<std::mutex> lock(g_csSMS);
  return g_nWeeklySmsSent;
}
