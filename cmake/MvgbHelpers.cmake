# mvgb_module(<target> OUTPUT <name> SOURCES ... [LIBS ...] [EXPORTS names...])
#   A shipped shared library in the program folder, named lib<name>.so, without a version suffix.
#   EXPORTS lists its entry points: a generated version script keeps the dynamic symbol table to
#   exactly these, since hidden visibility does not cover the C++ library's template instances.
function(mvgb_module target)
  cmake_parse_arguments(M "" "OUTPUT" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${target} SHARED ${M_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${M_OUTPUT})
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  if(M_EXPORTS)
    list(JOIN M_EXPORTS "; " names)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global: ${names};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()

# mvgb_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DEPENDS targets...])
#   A GoogleTest program in build/tests. Every test process runs in a private XDG world
#   (see tests/support/TestMain.cpp). DEPENDS names program-folder targets the test uses.
#   SERIAL: its tests run alone. Tests that move the real X pointer of the one Xvfb display all
#   tests share need it: another test's window shown meanwhile takes their clicks.
function(mvgb_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE mvgb_test_support ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  # Before the labels: a list of several labels runs on into whatever follows it.
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# mvgb_test_program(<name> SOURCES ... [LIBS ...])
#   A helper program that tests start as a real process (a fake box, a child that exits with a code).
function(mvgb_test_program name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# mvgb_bench(<name> SOURCES ... [LIBS ...]) — a benchmark program in build/bench.
function(mvgb_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
