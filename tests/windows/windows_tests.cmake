# The Windows build's tests, run under an emulator such as wine (CMAKE_CROSSCOMPILING_EMULATOR).
# Tests that need POSIX (fork, FIFOs, rlimits, iconv, the POSIX run harness and the mailers)
# are left out; the Windows host layer and the program itself have tests of their own here.

add_executable(zadazi_unit_tests
  unit/text_test.cpp
  unit/path_rules_test.cpp
  unit/windows_command_line_test.cpp
  unit/config_test.cpp
  unit/crc_test.cpp
  unit/files_test.cpp
  unit/tic_test.cpp
  unit/netmail_test.cpp
  windows/windows_host_test.cpp
  windows/windows_files_test.cpp
  refused_calls_windows.cpp
  contract/system_call_sweep_test.cpp
)
target_link_libraries(zadazi_unit_tests PRIVATE zadazi_build_options zadazi_core GTest::gtest_main)
# The fixtures more than one folder of tests uses lie at the top of tests/.
target_include_directories(zadazi_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Listed when ctest runs, so that building needs no emulator. The copy test of POSIX permission
# bits is left out: Windows copies no read-only attribute, and cannot erase a read-only source
# (windows_files_test.cpp tests what it does instead). The console tests run below, on a console.
gtest_discover_tests(zadazi_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     TEST_FILTER "-CopyTest.CopyKeepsBytesModeAndTimeAndTheSourceUntilTheEnd:WindowsConsoleTest.*")

# The program under wine on DOS-style paths: console bytes, exit codes, files written; the
# helper holds a file open as another program would.
add_executable(windows_hold_file windows/windows_hold_file.cpp)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME WindowsRun.hatches_under_wine
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/windows_run_test.py
                 --program $<TARGET_FILE:zadazi> --golden ${CMAKE_CURRENT_SOURCE_DIR}/golden
                 --holder $<TARGET_FILE:windows_hold_file>)
set_tests_properties(WindowsRun.hatches_under_wine PROPERTIES TIMEOUT 300)

# The console tests need a console: wine makes one of a pseudo-terminal.
add_test(NAME WindowsConsole.on_a_pseudo_terminal
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/windows_on_console.py
                 $<TARGET_FILE:zadazi_unit_tests> --gtest_filter=WindowsConsoleTest.*)
set_tests_properties(WindowsConsole.on_a_pseudo_terminal PROPERTIES TIMEOUT 60)
