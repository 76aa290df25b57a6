// The window system's model without a display: the keyboard focus moving through a dialog's
// tab stops, and the wrapping of message box text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mpmenu.h"
#include "ui.h"

namespace {

intptr_t quietProc(UiDialog*, unsigned msg, uintptr_t, intptr_t) { return msg == UI_INITDIALOG; }

std::vector<int> tabOrder(UiDialog* dlg, bool back, int steps) {
  std::vector<int> ids;
  for (int i = 0; i < steps; i++) ids.push_back(ui_focusNext(dlg, back));
  return ids;
}

// Tab goes through every tab stop in template order and round again, Shift+Tab the other
// way; the first tab stop has the focus when the dialog opens. Statics and hidden items are
// passed over.
TEST(UiFocus, TabGoesThroughEveryTabStop) {
  struct Case {
    int resource;
    int first;
    std::vector<int> forward;
  };
  const Case cases[] = {
      {mp_joinDialog,
       MP_IDC_GAMES,
       {MP_IDC_ADDRESS, MP_IDC_PORT, UI_IDOK, UI_IDCANCEL, MP_IDC_GAMES}},
      {mp_hostDialog,
       MP_IDC_ADDRESS,
       {MP_IDC_COPY, MP_IDC_PORT, MP_IDC_DELAY, UI_IDOK, UI_IDCANCEL, MP_IDC_ADDRESS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    UiDialog* dlg = ui_dialogCreate(mp_template(c.resource), nullptr, quietProc);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ui_getFocus(dlg), c.first);
    EXPECT_EQ(tabOrder(dlg, false, (int)c.forward.size()), c.forward);
    std::vector<int> backward(c.forward.rbegin() + 1, c.forward.rend());
    backward.push_back(c.forward.back());
    EXPECT_EQ(tabOrder(dlg, true, (int)backward.size()), backward);
    ui_dialogDestroy(dlg);
  }

  const UiItemTemplate items[] = {
      {UI_STATIC, -1, "label", 0, 0, 10, 10, UI_WS_CHILD | UI_WS_VISIBLE},
      {UI_EDIT, 10, "", 0, 0, 10, 10, UI_WS_CHILD | UI_WS_TABSTOP},  // hidden
      {UI_BUTTON, 11, "b", 0, 0, 10, 10, UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP},
  };
  const UiDialogTemplate one = {1, "one", 50, 50, 0, items, 3};
  UiDialog* dlg = ui_dialogCreate(&one, nullptr, quietProc);
  ASSERT_NE(dlg, nullptr);
  ui_setFocus(dlg, 0);
  EXPECT_EQ(tabOrder(dlg, false, 2), (std::vector<int>{11, 11}));
  EXPECT_EQ(ui_focusNext(dlg, true), 11);
  ui_dialogDestroy(dlg);
}

TEST(UiWrap, LongLinesBreakAtSpaces) {
  struct Case {
    const char* text;
    int columns;
    const char* wrapped;
  };
  const Case cases[] = {
      {"short line", 20, "short line"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"exactly nine", 12, "exactly nine"},
      {"kept\n\nbreaks here", 20, "kept\n\nbreaks here"},
      {"a verylongwordthatfitsnowhere b", 8, "a\nverylongwordthatfitsnowhere\nb"},
      {"verylongwordatthestart", 5, "verylongwordatthestart"},
      {"", 10, ""},
      {"trailing break\n", 30, "trailing break\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_wrapText(c.text, c.columns), c.wrapped) << c.text;

  // The box shown when there is no file chooser: no line wider than a box line.
  const char* noChooser =
      "Bramblewick 2 needs your own game ROM, and there is no file chooser (zenity) to pick it "
      "with.\n\nStart the game with --rom followed by the path of your Bramblewick 2 (USA) "
      "version 1.1 ROM file, or copy the file into the game folder once with --import followed "
      "by its path.";
  std::istringstream lines(ui_wrapText(noChooser, ui_boxColumns));
  int count = 0;
  for (std::string line; std::getline(lines, line); count++)
    EXPECT_LE((int)line.size(), ui_boxColumns) << line;
  EXPECT_GE(count, 5);
}

}  // namespace
