// zm-common-icons.h: the images that the client's markup windows share.
//
// `ZemoDashboard_GetCommonIcons` gives the markup constants (one
// `<const name="...">` block holding an SVG image each) of button
// backgrounds in their normal, hover and pressed states (light, the
// rounded "mac" look and dark), menu and dialog icons and the status icons
// of computers, mount points and remote sessions. A window puts the text
// into the head of its markup and refers to an image as
// "const://?name=<name>".
//
//   TAV::CStringT<char> s;
//   ZemoDashboard_GetCommonIcons(s);
//   sMarkup = "<html><head>" + s + "</head><body>...";
//
// Thread-safety: any thread.
#pragma once

#include "portable/core/tav-string.h"

// Replaces `s` with the constants (rebuilt on every call).
void ZemoDashboard_GetCommonIcons(TAV::CStringT<char>& s);
