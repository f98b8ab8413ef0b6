// tav-open-dialogs.cpp: the folder and file open dialogs (declared in
// tav-gui-util.h), over `QFileDialog` as an application-modal dialog.
#include <QFileDialog>
#include <QStringList>

#include "ui/qt/tav-gui-util.h"

namespace {

QString FromUtf16(const char16_t* psz) {
  return psz != nullptr ? QString::fromUtf16(psz) : QString();
}

// Runs the dialog; the one chosen path, or a null string. Qt's own dialog
// on every platform, so that it behaves alike under any desktop.
QString RunForOne(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList asChosen = dialog.selectedFiles();
  return asChosen.isEmpty() ? QString() : asChosen.first();
}

void Store(const QString& s, TAV::CStringT<char16_t>& sResult) {
  sResult = TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()),
                                    static_cast<int>(s.size()));
}

}  // namespace

bool TavFolderOpenDialog(long, const char16_t* pszPrompt, unsigned int,
                         TAV::CStringT<char16_t> sStartFolder, TAV::CStringT<char16_t>& sResult) {
  QFileDialog dialog;
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::DontResolveSymlinks, false);
  dialog.setOption(QFileDialog::ReadOnly, false);  // folders may be created
  dialog.setLabelText(QFileDialog::Accept, FromUtf16(pszPrompt));
  dialog.setDirectory(QString::fromUtf16(sStartFolder.GetRawString(), sStartFolder.GetLength()));
  const QString sChosen = RunForOne(dialog);
  if (sChosen.isEmpty()) return false;
  Store(sChosen, sResult);
  return true;
}

bool TavFileOpenDialog(bool, const char16_t*, const char16_t*, unsigned int, const char16_t*,
                       TAV::CStringT<char16_t>, long, TAV::CStringT<char16_t>& sResult) {
  QFileDialog dialog;
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontResolveSymlinks, false);
  const QString sChosen = RunForOne(dialog);
  if (sChosen.isEmpty()) return false;
  Store(sChosen, sResult);
  return true;
}
