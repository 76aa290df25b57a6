#!/usr/bin/env bash
# The rules by which the window manager's test (WindowManager.* of test_ui_screens) runs or
# not, which no X server is needed to see: with no display at all it is skipped with its
# reason and the program ends with code 77, which CTest shows as "Skipped"; a display that is
# named but cannot be opened fails it (code 1), whatever is installed.
#   wm_guard_rules.sh <test_ui_screens>
set -u
source "$(dirname "$0")/../support/driver.sh"
prog=$1
test_name='WindowManager\.DialogAndItsBoxStayInFrontOfTheirOwner'

# guard [env arguments...]: the test with no video driver asked for and no Wayland display,
# the arguments given to env; at most 60 s.
guard() {
  out=$(timeout 60 env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY "$@" "$prog" \
    --gtest_filter=WindowManager.* 2>&1)
  rc=$?
  show
}

echo "no display:"
guard -u DISPLAY
expect_rc 77
expect_line "^\[  SKIPPED \] $test_name"
expect_line 'needs an X display \(DISPLAY is not set\)'

echo "a display named that cannot be opened:"
guard DISPLAY=:no-display
expect_rc 1
expect_line "^\[  FAILED  \] $test_name"
expect_line 'SDL cannot open the X display :no-display'
expect_no_line 'SKIPPED'

end_driver "window manager guard rules"
