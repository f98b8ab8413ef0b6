// tav-os-ids.cpp: the computer identity texts, empty until start-up fills
// them.
#include "portable/sys/tav-os-ids.h"

TAV::CStringT<char> g_sOSversionA;

TAV::CStringT<char> g_sOsCompIdA;
TAV::CStringT<char> g_sOsCompNameA;
TAV::CStringT<char> g_sOsCompSerialA;
TAV::CStringT<char> g_sOsDiskSerialA;
TAV::CStringT<char> g_sOsNetMacAddrA;
TAV::CStringT<char> g_sOsUserEmailA;
TAV::CStringT<char> g_sOsUserNameA;
