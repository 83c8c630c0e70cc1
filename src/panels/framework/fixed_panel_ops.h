// What the switchable panels ask of the fixed panel's dialog after a setting
// changes: the data on display no longer match the settings, or the record
// layout changed. The fixed panel's dialog implements it.
#pragma once

class CFixedPanelOps {
 public:
  virtual void InvalidateData() = 0;
  // clear = 1 also drops the data on display.
  virtual void UpdateRecordAxis(int clear) = 0;

 protected:
  ~CFixedPanelOps() = default;
};
