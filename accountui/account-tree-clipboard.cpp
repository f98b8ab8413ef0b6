// account-tree-clipboard.cpp: files and folders on the clipboard.
//
// A copy of local items offers what the desktop's file managers paste:
// "text/uri-list" with the items' file URLs and GNOME's
// "x-special/gnome-copied-files" ("copy" and the same URLs, a line each).
// A copy of items of any other file system offers the private type
// "NSPasteboardTypeQuorvaneExchangeFormat" with the selection's
// `QzFolderConnOptsFileList::ToStr` text, which another account tree of
// this or another of the system's programs pastes. Both offer
// "text/plain" with the items' names, one a line.
//
// Reading prefers the file URLs: a clipboard that holds both (another
// program wrote it) is read as local paths.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include <vector>

#include "accountui/account-tree-utils.h"
#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;

namespace {

QString Q(const CStr& s) { return QString::fromUtf8(s.GetRawString(), s.GetLength()); }
CStr A(const QString& s) {
  const QByteArray b = s.toUtf8();
  return CStr(b.constData(), b.size());
}

std::vector<CStr> Vec(const TAV::CTavList<CStr>& l) {
  std::vector<CStr> v;
  for (__POSITION* pos = l.GetHeadPosition(); pos != nullptr;) v.push_back(l.GetNext(pos));
  return v;
}

CStr LastComponent(const CStr& s) {
  CStr t = s;
  while (t.GetLength() > 1 && t[t.GetLength() - 1] == '/') t = t.Left(t.GetLength() - 1);
  const int n = t.ReverseFind('/');
  return n >= 0 ? t.Mid(n + 1) : t;
}

// The clipboard content being written: the Linux form of the writable
// pasteboard object.
class CQuorvaneQtClipboardData : public CQuorvaneClipboardData {
 public:
  bool SetInitialData(const QzFolderConnOptsFileList& list, EnQzClipboardEffect, TavTermErr&,
                      CStr&) override {
    m_list = list;
    return true;
  }
  bool AddLocalData(const TAV::CTavList<CStr>& paths, TavTermErr&, CStr&) override {
    if (paths.GetCount() == 0) return false;
    for (const CStr& sPath : Vec(paths)) {
      m_urls.append(QUrl::fromLocalFile(Q(sPath)));
      AddName(LastComponent(sPath));
    }
    return true;
  }
  bool AddRemoteData(TavTermErr&, CStr&) override {
    if (m_list.items.GetCount() == 0) return false;
    m_sExchange = m_list.ToStr();
    m_bExchange = true;
    for (const CStr& sItem : Vec(m_list.items)) AddName(LastComponent(sItem));
    return true;
  }

  // Replaces the clipboard's content; false when there was nothing to write.
  bool Write() {
    if (m_urls.isEmpty() && !m_bExchange) return false;
    auto* pData = new QMimeData;
    if (!m_urls.isEmpty()) {
      pData->setUrls(m_urls);
      QByteArray gnome("copy");
      for (const QUrl& u : m_urls) gnome += '\n' + u.toEncoded();
      pData->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    }
    if (m_bExchange) {
      pData->setData(QString::fromLatin1(kQuorvaneExchangeFormat),
                     QByteArray(m_sExchange.GetRawString(), m_sExchange.GetLength()));
    }
    pData->setText(m_sNames);
    QApplication::clipboard()->setMimeData(pData);
    return true;
  }

 private:
  void AddName(const CStr& sName) {
    if (sName.IsEmpty()) return;
    if (!m_sNames.isEmpty()) m_sNames += '\n';
    m_sNames += Q(sName);
  }

  QzFolderConnOptsFileList m_list;
  QList<QUrl> m_urls;
  QString m_sNames;
  CStr m_sExchange;
  bool m_bExchange = false;
};

// The longest folder that holds every path ("/" at least).
CStr CommonParent(const std::vector<CStr>& paths) {
  CStr sCommon;
  for (size_t i = 0; i < paths.size(); ++i) {
    CStr sParent = paths[i];
    const int n = sParent.ReverseFind('/');
    sParent = n > 0 ? sParent.Left(n) : CStr("");
    if (i == 0) {
      sCommon = sParent;
      continue;
    }
    while (!sCommon.IsEmpty() && !(sParent == sCommon || StrLeftEq(sParent, sCommon + "/"))) {
      const int k = sCommon.ReverseFind('/');
      sCommon = k > 0 ? sCommon.Left(k) : CStr("");
    }
  }
  return sCommon;
}

}  // namespace

bool CQuorvaneClipboardData::FillFromList(const TAV::CTavList<CStr>& paths,
                                          EnQzClipboardEffect effect, QzFileSys* pFs,
                                          TavTermErr& err, CStr& sMsg) {
  if (pFs == nullptr) {
    err = TavTErr_Failure;
    sMsg = "NULL filesystem";
    return false;
  }
  QzFolderConnOptsFileList list;
  list.m_fc = pFs->m_Coords;
  if (QzGetAdapterFSType(list.m_fc.opts) == 0) {
    // Without an overlay the items' folder is a URL of its own: the list
    // names it and the items relative to it.
    const CStr sCommon = CommonParent(Vec(paths));
    list.m_fc.conn.m_sUrlA = pFs->GetUrl(sCommon);
    for (const CStr& sPath : Vec(paths)) {
      CStr sRel = sPath.Mid(sCommon.GetLength());
      while (!sRel.IsEmpty() && sRel[0] == '/') sRel = sRel.Mid(1);
      list.items.AddTail(sRel);
    }
  } else {
    for (const CStr& sPath : Vec(paths)) list.items.AddTail(sPath);
  }
  if (!SetInitialData(list, effect, err, sMsg)) return false;
  bool bOk;
  if (pFs->GetBool(QzFileSys::eFsProps(20))) {
    TAV::CTavList<CStr> local{10};
    for (const CStr& sPath : Vec(paths)) local.AddTail(pFs->GetDisplayUrl(sPath));
    bOk = AddLocalData(local, err, sMsg);
  } else {
    bOk = AddRemoteData(err, sMsg);
  }
  if (!bOk) {
    TAV_SOFTASSERT(bOk);
    if (sMsg.IsEmpty()) sMsg = "nothing selected";
    err = TavTErr_Failure;
  }
  return bOk;
}

bool CAccountTreeUtils::CopyFileSysItemsToClipboard(const TAV::CTavList<CStr>& paths,
                                                    QzFileSys* pFs, EnQzClipboardEffect effect,
                                                    TavTermErr& err, CStr& sMsg) {
  CQuorvaneQtClipboardData data;
  if (!data.FillFromList(paths, effect, pFs, err, sMsg)) return false;
  if (!data.Write()) {
    err = TavTErr_Failure;
    sMsg = "[QZPasteboardWritable writeToPasteboard:] returned failure";
    return false;
  }
  return true;
}

bool CAccountTreeUtils::GetFileSysItemsFromClipboard(QzFolderConnOptsFileList& list,
                                                     EnQzClipboardEffect& effect, CStr& sMsg) {
  effect = QzClipboardEffect_Copy;
  const QMimeData* pData = QApplication::clipboard()->mimeData();
  QList<QUrl> local;
  if (pData != nullptr && pData->hasUrls()) {
    for (const QUrl& u : pData->urls()) {
      if (u.isLocalFile()) local.append(u);
    }
  }
  if (!local.isEmpty()) {
    list = QzFolderConnOptsFileList();
    list.m_fc.conn.m_sUrlA = "file://";
    for (const QUrl& u : local) list.items.AddTail(A(u.toLocalFile()));
    return true;
  }
  const QString sType = QString::fromLatin1(kQuorvaneExchangeFormat);
  if (pData == nullptr || !pData->hasFormat(sType)) {
    sMsg = "[QZPasteboardReadable readFromPasteboard:] returned failure";
    return false;
  }
  const QByteArray b = pData->data(sType);
  if (!list.FromStr(CStr(b.constData(), b.size()))) {
    sMsg = "unrecognized pasteboard format";
    return false;
  }
  return true;
}

bool CAccountTreeUtils::HaveFileSysItemsOnClipboard() {
  QzFolderConnOptsFileList list;
  EnQzClipboardEffect effect;
  CStr sMsg;
  return GetFileSysItemsFromClipboard(list, effect, sMsg);
}
