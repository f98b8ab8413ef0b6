// tav-ui-clipboard.cpp: the clipboard over QClipboard.
#include "ui/qt/tav-ui-clipboard.h"

#include <cstring>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Carries texts and typed bytes between the portable code and QClipboard. Each function goes
// through Clipboard(), which is null while no application object exists; writes then do nothing
// and reads come back empty or false. The writers build a new QMimeData and hand it over, since
// setMimeData replaces the whole contents and takes ownership.
const QString kPlainText = QStringLiteral("text/plain");

QClipboard* Clipboard() { return qGuiApp ? QGuiApplication::clipboard() : nullptr; }

}  // namespace

void GfCopyTextToClipboard(long, const TAV::CStringT<char16_t>& sText, signed char, int) {
  QClipboard* pClipboard = Clipboard();
  if (!pClipboard) return;
  auto* pData = new QMimeData;
  pData->setData(kPlainText, QString::fromUtf16(sText.GetRawString(), sText.GetLength()).toUtf8());
  pClipboard->setMimeData(pData);
}

bool GfSetDataToClipboard(long, const char16_t* pszType, const unsigned char* pData,
                          unsigned int nLength) {
  QClipboard* pClipboard = Clipboard();
  // Null data is accepted with length 0; GfGetDataFromClipboard answers false for such an entry.
  if (!pClipboard || !pszType || !*pszType || (!pData && nLength)) return false;
  auto* pNew = new QMimeData;
  // The old formats are copied because setMimeData would drop them. The new entry is written after
  // them, so it replaces an old one of the same type.
  if (const QMimeData* pOld = pClipboard->mimeData()) {
    for (const QString& sFormat : pOld->formats()) pNew->setData(sFormat, pOld->data(sFormat));
  }
  pNew->setData(QString::fromUtf16(pszType),
                QByteArray(reinterpret_cast<const char*>(pData), static_cast<int>(nLength)));
  pClipboard->setMimeData(pNew);
  return true;
}

bool GfGetDataFromClipboard(long, const char16_t* pszType, TAV::CTavArray<unsigned char>& data) {
  data.RemoveAll();
  QClipboard* pClipboard = Clipboard();
  if (!pClipboard || !pszType) return false;
  const QMimeData* pMime = pClipboard->mimeData();
  const QString sType = QString::fromUtf16(pszType);
  if (!pMime || !pMime->hasFormat(sType)) return false;
  const QByteArray bytes = pMime->data(sType);
  if (bytes.isEmpty() || !data.SetCount(static_cast<size_t>(bytes.size()))) return false;
  // Reached only with at least one byte and after SetCount has succeeded.
  memcpy(data.GetData(), bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

void GfClearClipboard(long) {
  if (QClipboard* pClipboard = Clipboard()) pClipboard->clear();
}

TAV::CStringT<char16_t> GfGetClipboardText(long) {
  QClipboard* pClipboard = Clipboard();
  const QMimeData* pMime = pClipboard ? pClipboard->mimeData() : nullptr;
  if (!pMime || !pMime->hasText()) return TAV::CStringT<char16_t>();
  const QString s = pMime->text();
  return TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()),
                                 static_cast<int>(s.size()));
}
