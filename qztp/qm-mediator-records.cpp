// qm-mediator-records.cpp: the mediator's bookkeeping records.
#include "qztp/qm-mediator-records.h"

QmForwSessionEntry::QmForwSessionEntry() { Init(); }

void QmForwSessionEntry::Init() {
  m_sockA.DisconnectAbort("Init");
  m_sockB.DisconnectAbort("Init");
  m_event.Close();
  m_nCounter = 0;
}

QmDeviceGroup::~QmDeviceGroup() {
  for (auto pos = m_devices.GetHeadPosition(); pos != nullptr;) delete m_devices.GetNext(pos);
  m_devices.RemoveAll();
}

QmUserEntry::~QmUserEntry() {
  for (auto pos = m_groups.GetStartPosition(); pos != nullptr;) {
    auto* pPair = m_groups.GetNext(pos);
    delete pPair->m_value;
  }
  m_groups.RemoveAll();
}
