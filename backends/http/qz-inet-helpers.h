// qz-inet-helpers.h: small rules of the HTTP file systems: the command-line
// template that opens a private window in a known browser, and the name
// rule of storage buckets.
//
// Thread-safety: pure functions.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The arguments that open "<url>" in a private window of the browser whose
// executable is `sPath`, matched by the path's ending (any case):
// "chrome.exe" "--incognito <url>", "firefox.exe" "-private-window <url>",
// "iexplore.exe" "-private <url>", "/opera/launcher.exe" "--private <url>",
// "/yandexbrowser/application/browser.exe" "--incognito <url>"; any other
// browser: empty.
TAV::CStringT<char> GetPrivateModeCommandLine(const TAV::CStringT<char>& sPath);

// True when `sName` is a valid storage bucket name: 3 to 63 characters,
// first and last a digit or a lower-case ASCII letter, every character a
// lower-case ASCII letter, a digit, "-" or "_". Otherwise false with kind
// 6 and the first rule broken: "Bucket name is shorter than 3 characters",
// "Bucket name cannot be longer than 63 characters", "Bucket names must
// start and end with a number or letter", "Bucket names can only contain
// lowercase letters, numeric characters, dashes(-), underscores(_)".
bool IsGoodBucketName(const TAV::CStringT<char>& sName, TavTermErr& err, TAV::CStringT<char>& sErr);
