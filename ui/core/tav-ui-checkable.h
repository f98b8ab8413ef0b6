// tav-ui-checkable.h: `ITavUICheckable`, the check state of buttons.
//
// The native layer's check boxes and radio buttons implement it; radio
// groups use it to make their buttons exclude one another.
#pragma once

class ITavUICheckable {
 public:
  virtual void SetCheck(bool bChecked) = 0;
  virtual bool GetCheck() = 0;
};
