// zm-sys-helpers.h: small system helpers: facts about the machine
// (processor architecture, system version, hardware model) and escaping
// helpers on UTF-16 strings (URL query percent-encoding, Base64 and its URL
// form).
//
// On Linux the architecture is uname's machine name, the version the
// kernel's numbers that the start-up recorded (g_osver), the model DMI's
// product name (/sys/class/dmi/id/product_name).
//
// Input formatters (`TavFormatterBase`, `TavLoginFormatter`): what an
// input field asks of the text typed into it, without a toolkit of their
// own; a widget layer calls them for each edit.
//
// `CDelayedRemover` hands data blocks to its target a little later
// (11 ms) on the calling thread, through the poster of the thread's event
// loop (`SetPoster`, installed by the layer that owns the loop); without a
// target, or without a poster, nothing is handed.
//
// Thread-safety: plain functions; a formatter has no state; a remover is
// used from the thread of its loop.
#pragma once

#include <any>
#include <functional>
#include <memory>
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

// The formatter of an input field whose value is the text itself.
class TavFormatterBase {
 public:
  using WStr = TAV::CStringT<char16_t>;
  virtual ~TavFormatterBase() = default;
  // The object itself when it is a text (a `WStr`), otherwise none.
  std::optional<WStr> stringForObjectValue(const std::any& object) const;
  // Stores the text itself as the object when `pObject` is given; the error
  // description is left alone; true.
  bool getObjectValue(std::any* pObject, const WStr& sText, WStr* pErrorDescription) const;
  // Whether the text typed so far may stand: any text here; false when no
  // text is given. The text is never changed.
  virtual bool isPartialStringValid(const WStr* pPartial, WStr* pErrorDescription) const;
};

// A login name: letters A-Z and a-z, digits and "_" only.
class TavLoginFormatter : public TavFormatterBase {
 public:
  // False with "Invalid character" at the first other unit; an empty text
  // passes.
  bool isPartialStringValid(const WStr* pPartial, WStr* pErrorDescription) const override;
};

// The receiver of the blocks a `CDelayedRemover` hands over.
class ITavDataRemover {
 public:
  virtual ~ITavDataRemover() = default;
  virtual void removeData(void* pData) = 0;
};

class CDelayedRemover {
 public:
  // Runs `fn` on the calling thread's event loop after `nMilliSec`.
  using Poster = std::function<void(std::function<void()> fn, unsigned nMilliSec)>;

  void SetTarget(std::shared_ptr<ITavDataRemover> target) { m_target = std::move(target); }
  void SetPoster(Poster poster) { m_poster = std::move(poster); }
  // Hands `pData` to the target's `removeData` after 11 ms; nothing without
  // a target or a poster. The target is kept alive until then.
  void removeObjects(void* pData);

 private:
  std::shared_ptr<ITavDataRemover> m_target;
  Poster m_poster;
};

// The process's remover (no target until one is set).
extern CDelayedRemover g_delayedRemover;
