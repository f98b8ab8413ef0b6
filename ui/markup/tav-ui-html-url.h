// tav-ui-html-url.h: URLs and colour-scheme media of markup.
//
// Markup names images and other content by URL: the "src" of an "img", the
// "srcset" of a "source", the url(...) values of style properties.
// `CTavUIHtmlUrl` reads such a URL and says what it points to:
//
//   resource://?id=12        an image resource by number
//   resource://logo.png      a resource file by name (the resources folder)
//   file:///tmp/x.png        a file, the path used unchanged
//   const://?name=logo.svg   a named constant ("const" element) of the markup
//   data:image/svg+xml;base64,PHN2Zy8+   the content itself
//
// Markup can pick content by colour scheme: "(prefers-color-scheme: dark)"
// on a "source" or an "@media" block. `ParsePreferredColorScheme` of the
// builder reads such a text; `CTavUIHtmlMedia::GetPreferredColorScheme`
// tells which scheme the application shows now.
//
// Thread-safety: parsing is a pure function and runs on any thread; the
// colour scheme is asked on the main thread, like all markup building.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class CTavUIHtmlUrl {
 public:
  enum EnUrlType : int32_t {
    enUrl_ResourceId = 0,
    enUrl_ResourceName = 1,
    enUrl_File = 2,
    enUrl_Const = 3,
    enUrl_Data = 4,
    enUrl_None = 5,
  };

  // An empty URL in the initial state (`Init`).
  CTavUIHtmlUrl() = default;
  // Back to the initial state: none, id -1, name and data empty.
  void Init();

  // Reads a URL (the forms above; schemes in any letter case, "data:" only
  // in lower case). On failure: false, `err` = `TavTErr_Failure`, the kind
  // `enUrl_None` (use no other field) and `sErr` one of
  //   "bad tav-html URL: " + the data URL reader's or URL splitter's text
  //   "missing ?name= in const:// scheme URL"
  //   "bad resource-id in URL: " + the number reader's text
  //   "unsupported tav-html URL '<text>'"
  bool Parse(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Reads a style sheet's url(...) value, then the URL inside it (quotes,
  // single or double, and blanks allowed). An empty url() succeeds and
  // leaves the URL as it was. Failures: "expected url()", "expected ( after
  // url", "missing closing )", "missing closing '", "missing closing \"",
  // or those of `Parse`.
  bool ParseCssUrl(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);

  EnUrlType m_eType = enUrl_None;
  int32_t m_nResourceId = -1;   // the id of a resource-id URL, else -1
  TAV::CStringT<char> m_sName;  // resource name, file path or constant name
  TAV::CStringT<char> m_sData;  // the decoded payload of a data URL
};

class CTavUIHtmlMedia {
 public:
  enum EnPreferredColorScheme : int32_t { enLight = 0, enDark = 1 };

  // Answers the scheme the application shows now; installed by the native
  // layer.
  using ColorSchemeHook = EnPreferredColorScheme (*)();

  // The scheme shown now, asked at every call (never cached): the hook's
  // answer, light without one.
  static EnPreferredColorScheme GetPreferredColorScheme();
  // Installs the hook (null: light from then on). Main thread, at start-up.
  static void SetColorSchemeHook(ColorSchemeHook pfn);
};
