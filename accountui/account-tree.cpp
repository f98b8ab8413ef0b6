// account-tree.cpp: the account tree's task start.
#include "accountui/account-tree.h"

#include "ui/qt/tav-ui-dialog.h"

bool CAccountTree::Init(CAccountTreeModel* pModel) {
  m_pModel = pModel;
  return pModel != nullptr;
}

void CAccountTree::StartTaskWithDialog(bool bWait, const CRefCountingPtr<ITavTask>& spTask,
                                       CTavUIDialog* pDialog) {
  TAV_SOFTASSERT(spTask);
  TAV_SOFTASSERT(pDialog != nullptr);
  if (!spTask || pDialog == nullptr) return;
  pDialog->Create(0);
  spTask->Start();
  if (bWait) {
    for (int i = 0; i < 10; ++i) {
      spTask->Wait(100);
      if (spTask->GetState() == TavTaskState_Done) return;
    }
  }
  pDialog->ShowAndActivate();
}
