// tav-time-span.cpp: span formatting and the duration and speed texts.
//
// These texts are what users read in progress lines and logs; their shapes
// ("95:59:59", "4 days", "2.00 KiB/s", "many MiB/s") are fixed, so the
// rules below pick among a few printf patterns rather than compose units.
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-time.h"

namespace {

// One of %H, %M, %S: two digits at least, or none padded with the flag.
void AppendSpanPart(TAV::CStringT<char16_t>& s, int nValue, bool bNoPad) {
  if (bNoPad) {
    s.AppendFormat(u"%d", nValue);
  } else {
    s.AppendFormat(u"%02ld", static_cast<long>(nValue));
  }
}

}  // namespace

TAV::CStringT<char16_t> CTimeSpan::Format(const char16_t* pszFormat) const {
  if (!pszFormat) TAV::ThrowInvalidArgException();
  TAV::CStringT<char16_t> s;
  s.Preallocate(128);
  for (const char16_t* p = pszFormat; *p; ++p) {
    if (*p != u'%') {
      s += *p;
      continue;
    }
    const bool bFlag = p[1] == u'#';
    if (bFlag) ++p;
    const char16_t cDirective = *++p;
    if (cDirective == 0) break;
    switch (cDirective) {
      case u'D':
        s.AppendFormat(u"%lld", static_cast<long long>(GetDays()));
        break;
      case u'H':
        AppendSpanPart(s, GetHours(), bFlag);
        break;
      case u'M':
        AppendSpanPart(s, GetMinutes(), bFlag);
        break;
      case u'S':
        AppendSpanPart(s, GetSeconds(), bFlag);
        break;
      case u'%':
        s += u'%';
        break;
      default:
        break;  // unknown directives are dropped
    }
  }
  return s;
}

TAV::CStringT<char16_t> TavFormatTimeSpan(CTimeSpan span) {
  TAV::CStringT<char16_t> s;
  // The totals are printed as 64-bit values: a huge negative span would not
  // fit the two-digit int fields the usual texts need.
  if (span.GetDays() >= 4) {
    s.Format(u"%lld days", static_cast<long long>(span.GetDays()));
  } else if (span.GetTotalHours() != 0) {
    s.Format(u"%02lld:%02d:%02d", static_cast<long long>(span.GetTotalHours()), span.GetMinutes(),
             span.GetSeconds());
  } else if (span.GetTotalMinutes() != 0) {
    s.Format(u"%02lld:%02d", static_cast<long long>(span.GetTotalMinutes()), span.GetSeconds());
  } else {
    s.Format(u"%d sec", static_cast<int>(span.GetTotalSeconds()));
  }
  return s;
}

TAV::CStringT<char> TavFormatTimeSpanA(CTimeSpan span) {
  return GfUnicodeToUtf8(TavFormatTimeSpan(span));
}

TAV::CStringT<char> TavFormatTimeIntervalSec(uint32_t nStart, uint32_t nEnd) {
  const uint32_t nElapsed = nEnd > nStart ? nEnd - nStart : 0;
  TAV::CStringT<char> s;
  s.Format("%0.2f seconds", static_cast<double>(static_cast<float>(nElapsed) / 1000.0f));
  return s;
}

TAV::CStringT<char> TavFormatIntervalSpeed(uint32_t nStart, uint32_t nEnd, int64_t nBytes) {
  const uint32_t nElapsed = nEnd > nStart ? nEnd - nStart : 0;
  TAV::CStringT<char> s;
  if (nElapsed == 0) {
    s = "many MiB/s";
    return s;
  }
  const double dRate = static_cast<double>(nBytes) / nElapsed * 1000.0;
  if (dRate < 1024.0) {
    s.Format("%0.2f bytes/s", dRate);
  } else if (dRate < 1048576.0) {
    s.Format("%0.2f KiB/s", static_cast<double>(static_cast<float>(dRate / 1024.0)));
  } else {
    s.Format("%0.2f MiB/s", static_cast<double>(static_cast<float>(dRate / 1048576.0)));
  }
  return s;
}
