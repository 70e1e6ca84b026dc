# GoogleTest from Debian's sources, built with the same cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

include(GoogleTest)

# Tests run under Wine through this wrapper; it refuses to run without the
# per-run prefix that tools/test.sh creates.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-exec.sh)

# lc_add_test(<name> SOURCES ... LIBS ... [PROPERTIES ...]): one test program
# per room; PROPERTIES are ctest properties added to every case.
function(lc_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lc_testing GTest::gmock GTest::gtest)
  target_link_options(${name} PRIVATE -mconsole)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# lc_room(<library> [DEPS ...] [TEST_LIBS ...]): a room is one static library of
# every .cpp beside its CMakeLists, and one test program <library>_tests of
# every .cpp in its tests/ folder (when there is one).
function(lc_room library)
  cmake_parse_arguments(R "" "" "DEPS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${library} STATIC ${sources})
    target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${library} PUBLIC ${R_DEPS})
  else()
    # A room that has no code yet still exists for the rooms above it.
    add_library(${library} INTERFACE)
    target_include_directories(${library} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${library} INTERFACE ${R_DEPS})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  string(REGEX REPLACE "^lc_" "" test_name ${library})
  # "*_endtoend_tests.cpp" start real programs and read the whole process
  # list of the run's Wine server: they form a program of their own whose
  # cases run alone, so that no other test's process enters what they see.
  set(endtoend ${tests})
  list(FILTER endtoend INCLUDE REGEX "_endtoend_tests\\.cpp$")
  list(FILTER tests EXCLUDE REGEX "_endtoend_tests\\.cpp$")
  if(tests)
    lc_add_test(${test_name}_tests SOURCES ${tests} LIBS ${library} ${R_TEST_LIBS})
  endif()
  if(endtoend)
    lc_add_test(${test_name}_endtoend_tests SOURCES ${endtoend} LIBS ${library} ${R_TEST_LIBS}
                PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
