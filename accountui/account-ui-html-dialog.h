// account-ui-html-dialog.h: `CAccountUiHtmlDialog`, the markup dialog base
// of this folder's dialogs.
//
// It frees the document's elements first when it goes, while the
// dialog's content view (and the style sheet that the elements point to)
// still exists: the markup dialog base deletes the content view before
// its document lets go of the elements, and an element whose style was
// updated while the dialog ran (a text set, a row shown) would read the
// deleted style sheet as it goes.
//
// Main (GUI) thread only.
#pragma once

#include "ui/markup/ttables-html-dialog.h"

class CAccountUiHtmlDialog : public CTavUINewHtmlDialog {
 public:
  ~CAccountUiHtmlDialog() override { CTavUIHtmlDocument::Cleanup(); }
};
