// zm-sys-helpers.h: small system helpers: facts about the machine
// (processor architecture, system version, hardware model) and escaping
// helpers on UTF-16 strings (URL query percent-encoding, Base64 and its URL
// form).
//
// On Linux the architecture is uname's machine name, the version the
// kernel's numbers that the start-up recorded (g_osver), the model DMI's
// product name (/sys/class/dmi/id/product_name).
//
// Thread-safety: plain functions.
#pragma once

#include <optional>

#include "portable/core/tav-string.h"

namespace QZProcessInfoAdditions {
// uname's machine name ("x86_64"); "Unknown" when uname gives none.
TAV::CStringT<char16_t> cpuType();
// "major.minor.patch" of the running kernel, each missing part 0.
TAV::CStringT<char16_t> systemVersion();
// The hardware model; empty when the system does not tell.
TAV::CStringT<char16_t> machineModel();
}  // namespace QZProcessInfoAdditions

namespace Escaping {
// Percent-encoding of every UTF-8 byte outside the characters allowed in a
// URL query (letters, digits, "-._~!$&'()*+,;=:@/?").
TAV::CStringT<char16_t> stringByAddingPercentEscape(const TAV::CStringT<char16_t>& s);
// The percent-encoding removed; none when a "%" is not followed by two hex
// digits or the bytes are not UTF-8.
std::optional<TAV::CStringT<char16_t>> stringByReplacingPercentEscape(
    const TAV::CStringT<char16_t>& s);
// False for an empty text; else whether every unit is a letter, a digit,
// "+", "/", "-", "_" or "=".
bool isBase64Data(const TAV::CStringT<char16_t>& s);
// "+" to "-", "/" to "_", every "=" removed.
TAV::CStringT<char16_t> stringByAddingBase64URLEscape(const TAV::CStringT<char16_t>& s);
// "-" to "+", "_" to "/", "=" appended up to a multiple of 4.
TAV::CStringT<char16_t> stringByRemovingBase64URLEscape(const TAV::CStringT<char16_t>& s);
}  // namespace Escaping
