// tav-ui-alignment.h: alignment inside a cell that the element does not
// fill: 0 centre, 1 left or top, 2 right or bottom. One type for the table
// parameters and the fluent setters, which spell the values each their own
// way.
#pragma once

enum EnTavUIHorizAlignment : int {
  enTavUIHorizCenter = 0,
  enTavUIHorizLeft = 1,
  enTavUIHorizRight = 2,
  enTavUIHAlignCenter = enTavUIHorizCenter,
  enTavUIHAlignLeft = enTavUIHorizLeft,
  enTavUIHAlignRight = enTavUIHorizRight,
};
enum EnTavUIVertAlignment : int {
  enTavUIVertCenter = 0,
  enTavUIVertTop = 1,
  enTavUIVertBottom = 2,
  enTavUIVAlignCenter = enTavUIVertCenter,
  enTavUIVAlignTop = enTavUIVertTop,
  enTavUIVAlignBottom = enTavUIVertBottom,
};
