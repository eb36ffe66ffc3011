# Networked GoogleTest binaries that run inside a throw-away virtual LAN (scripts/lan).
#
# orbel_lan_gtest(<target> PREFIX <prefix> SOURCES <src>... [LIBS <lib>...]
#                 [LAN_ARGS <arg>...] [TIMEOUT <seconds>] [WHOLE_BINARY] [PROPERTIES <prop> <value>...])
#
# Builds <target> from SOURCES (linked with LIBS, GoogleTest's main and orbel_options; the
# tests/ folder is on the include path) and registers its tests under "<prefix>.". Each test
# runs as
#   scripts/lan --boxsim <build>/emulator/orbel-boxsim --timeout <TIMEOUT> <LAN_ARGS> -- <target> --gtest_filter=<test>
# so it gets its own console and box namespaces (ctest -j never makes two runs meet), with
# orbel-boxsim started in the box namespace with LAN_ARGS (emulator options, e.g.
# "--config;${CMAKE_CURRENT_SOURCE_DIR}/boxes.conf" or "--tx;3;--rx;2"; see emulator/README.md).
# The test process sees the ORBEL_LAN_* variables that scripts/lan documents.
# WHOLE_BINARY registers one test "<prefix>.all" that runs the whole binary in one LAN instead
# of one LAN per test (cheaper when the tests are many and short).
# TIMEOUT (default 120) bounds each run inside scripts/lan; CTest's own limit is 30 s above it.
# Tests get the label "lan". They need root, or a kernel that allows user namespaces.
# Sets <lan> to the scripts/lan command line (up to, not including, "--") and <limit> to
# CTest's time limit for a run bounded by <timeout> seconds inside it (empty: 120).
function(_orbel_lan_command lan limit timeout)
  if(NOT timeout)
    set(timeout 120)
  endif()
  math(EXPR ctest_limit "${timeout} + 30")
  set(${lan} ${CMAKE_SOURCE_DIR}/scripts/lan --boxsim ${CMAKE_BINARY_DIR}/emulator/orbel-boxsim
      --timeout ${timeout} ${ARGN} PARENT_SCOPE)
  set(${limit} ${ctest_limit} PARENT_SCOPE)
endfunction()

function(orbel_lan_gtest name)
  cmake_parse_arguments(T "WHOLE_BINARY" "PREFIX;TIMEOUT" "SOURCES;LIBS;LAN_ARGS;PROPERTIES" ${ARGN})
  _orbel_lan_command(lan ctest_timeout "${T_TIMEOUT}" ${T_LAN_ARGS})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock orbel_options)
  orbel_gtest_headers(${name})
  add_dependencies(${name} orbel-boxsim)
  if(T_WHOLE_BINARY)
    add_test(NAME ${T_PREFIX}.all COMMAND ${lan} -- $<TARGET_FILE:${name}>)
    set_tests_properties(${T_PREFIX}.all PROPERTIES TIMEOUT ${ctest_timeout} LABELS lan ${T_PROPERTIES})
  else()
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${lan} --gtest-listing --)
    gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}." DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${ctest_timeout} LABELS lan ${T_PROPERTIES})
  endif()
endfunction()

# orbel_lan_test(<name> LAN_ARGS <arg>... COMMAND <command> <arg>... [TIMEOUT <seconds>])
# Registers any command (a script, orbelctl, a Qt test) to run in its own virtual LAN.
function(orbel_lan_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LAN_ARGS;COMMAND;PROPERTIES" ${ARGN})
  _orbel_lan_command(lan ctest_timeout "${T_TIMEOUT}" ${T_LAN_ARGS})
  add_test(NAME ${name} COMMAND ${lan} -- ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_timeout} LABELS lan ${T_PROPERTIES})
endfunction()
