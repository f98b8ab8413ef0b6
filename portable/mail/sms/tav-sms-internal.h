// tav-sms-internal.h: the SMS module state shared by the sender and the
// statistics (tav-sms.h). Everything here is guarded by `g_csSMS`.
#pragma once

#include <mutex>

#include "portable/mail/sms/tav-sms.h"
#include "portable/sys/tav-time.h"

extern std::mutex g_csSMS;
extern TAV::CRBMap<TAV::CStringT<char>, TavSmsCountry> g_SMS_Countries;
extern TAV::CRBMap<TAV::CStringT<char>, TAV::CStringT<char>> g_SMS_RejectedNumbers;
extern CTime g_WeeklySmsCountStartedTime;
extern int64_t g_nTotalSmsSent;
extern int32_t g_nWeeklySmsSent;
