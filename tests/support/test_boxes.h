// Message boxes recorded instead of shown: a test sets ui_messageBoxHook to tc_recordBox and
// reads from tc_boxes what its code showed; every box gets the answer tc_boxAnswer.
#pragma once

#include <string>
#include <vector>

#include "ui.h"

struct TcBox {
  std::string title, text;
  unsigned flags;
};
inline std::vector<TcBox> tc_boxes;
inline int tc_boxAnswer = UI_IDOK;
inline int tc_recordBox(const char* text, const char* title, unsigned flags) {
  tc_boxes.push_back(TcBox{title, text, flags});
  return tc_boxAnswer;
}
