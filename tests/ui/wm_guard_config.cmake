# How CTest runs the window manager's test, as the build configured it (read back with
# "ctest --show-only=json-v1"), against the output of a run of it that skips (no display):
# where configuration found openbox, xprop, xwininfo and xdotool, such a skip must fail it (no
# skip code, and a failure pattern that matches what the skipping run printed); where one of
# them was missing, it shows as "Skipped" (code 77, and no failure pattern that matches). The
# patterns are matched with CMake's own regular expressions, which are CTest's.
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<tests/ui of the build> -DPROGRAM=<test_ui_screens>
#         -DTEST_NAME=<the test's name> -DTOOLS_MISSING=<names, comma-separated>
#         -DXVFB=<xvfb-run, or empty> -P wm_guard_config.cmake
cmake_minimum_required(VERSION 3.19)

set(failures "")
macro(fail text)
  message("FAIL: ${text}")
  list(APPEND failures "${text}")
endmacro()

# A run of the test that skips: no display named, no video driver asked for.
execute_process(
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ${PROGRAM}
          --gtest_filter=WindowManager.*
  OUTPUT_VARIABLE skipped ERROR_VARIABLE skipped RESULT_VARIABLE skipCode TIMEOUT 60)
message("a run that skips (code ${skipCode}):\n${skipped}")
if(NOT skipCode EQUAL 77 OR NOT skipped MATCHES "SKIPPED")
  fail("the test with no display did not skip (code ${skipCode}): nothing to judge the "
       "configuration by")
endif()

execute_process(COMMAND ${CTEST} --show-only=json-v1 WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE json RESULT_VARIABLE listCode)
if(NOT listCode EQUAL 0)
  message(FATAL_ERROR "ctest --show-only=json-v1 failed in ${BUILD_DIR} (code ${listCode})")
endif()

# The test's properties: found, skip code and failure patterns.
set(found FALSE)
set(skipReturnCode "")
set(failPatterns "")
string(JSON count LENGTH "${json}" tests)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" tests ${i} name)
    if(NOT name STREQUAL TEST_NAME)
      continue()
    endif()
    set(found TRUE)
    string(JSON propCount ERROR_VARIABLE noProps LENGTH "${json}" tests ${i} properties)
    if(noProps)
      set(propCount 0)
    endif()
    if(propCount GREATER 0)
      math(EXPR lastProp "${propCount} - 1")
      foreach(j RANGE ${lastProp})
        string(JSON prop GET "${json}" tests ${i} properties ${j} name)
        if(prop STREQUAL "SKIP_RETURN_CODE")
          string(JSON skipReturnCode GET "${json}" tests ${i} properties ${j} value)
        elseif(prop STREQUAL "FAIL_REGULAR_EXPRESSION")
          string(JSON patternCount LENGTH "${json}" tests ${i} properties ${j} value)
          if(patternCount GREATER 0)
            math(EXPR lastPattern "${patternCount} - 1")
            foreach(k RANGE ${lastPattern})
              string(JSON pattern GET "${json}" tests ${i} properties ${j} value ${k})
              list(APPEND failPatterns "${pattern}")
            endforeach()
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
endif()

if(NOT XVFB)
  if(found)
    fail("${TEST_NAME} exists, though configuration found no xvfb-run to run it under")
  else()
    message("no xvfb-run: ${TEST_NAME} is left out")
  endif()
elseif(NOT found)
  fail("${TEST_NAME} is not among the tests of ${BUILD_DIR}")
else()
  # Whether a failure pattern matches the skipping run's output, as CTest would match it.
  set(skipFails FALSE)
  foreach(pattern IN LISTS failPatterns)
    if(skipped MATCHES "${pattern}")
      set(skipFails TRUE)
    endif()
  endforeach()
  message("tools missing: '${TOOLS_MISSING}'; skip code: '${skipReturnCode}'; "
          "failure patterns: '${failPatterns}'")
  if(TOOLS_MISSING STREQUAL "")
    if(NOT skipReturnCode STREQUAL "")
      fail("with its tools found, the test has a skip code (${skipReturnCode}): a skip of it "
           "would pass unseen")
    endif()
    if(NOT skipFails)
      fail("with its tools found, no failure pattern of the test matches a skip of it")
    endif()
  else()
    if(NOT skipReturnCode STREQUAL "77")
      fail("with ${TOOLS_MISSING} missing, the test's skip code is '${skipReturnCode}', not 77")
    endif()
    if(skipFails)
      fail("with ${TOOLS_MISSING} missing, a failure pattern of the test matches a skip of it")
    endif()
  endif()
endif()

list(LENGTH failures failed)
if(failed GREATER 0)
  message(FATAL_ERROR "window manager guard configuration: ${failed} check(s) failed")
endif()
message("window manager guard configuration: passed")
