# Options of the test build:
#   VQ_LONG_TESTS  build the long tests (tests/*/test_long_*.cpp: corpora and
#                  chains of whole programs); the sanitizer pass of
#                  tools/test.sh leaves them out.
#   VQ_TEST_PCH    compile the GoogleTest headers once, as a precompiled
#                  header that every test reuses (for clean builds such as CI;
#                  off by default, as ccache does not cache such compiles
#                  without extra settings).
option(VQ_LONG_TESTS "Build the long tests (tests/*/test_long_*.cpp)" ON)
option(VQ_TEST_PCH "Precompile the GoogleTest headers once for all tests" OFF)

# What every test target shares: the locations it is told, and the
# optimisation of the test code itself.  The libraries under test keep the
# build type's flags (-O1 in the sanitizer builds); the test code, which
# prepares inputs and compares results while the libraries and programs do
# the work, is compiled without optimisation, in about half the time of -O1
# under the sanitizers.
function(vq_test_settings target)
  target_compile_definitions(${target} PRIVATE
    VQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VQ_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    VQ_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    VQ_TEST_DATADIR="${VQ_DATA_DIR}")
  target_compile_options(${target} PRIVATE -O0)
endfunction()

if(VQ_TEST_PCH AND NOT TARGET vq_test_pch)
  file(WRITE ${CMAKE_BINARY_DIR}/vq_test_pch.cpp "// The precompiled header of the tests is built with this file.\n")
  add_library(vq_test_pch OBJECT ${CMAKE_BINARY_DIR}/vq_test_pch.cpp)
  target_link_libraries(vq_test_pch PRIVATE GTest::gtest GTest::gmock)
  vq_test_settings(vq_test_pch)
  target_precompile_headers(vq_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <cmath> <filesystem> <fstream> <functional> <map>
    <optional> <set> <sstream> <string> <string_view> <vector>)
endif()

# The tests that run code on several threads carry the label `threads`
# (ctest -L threads), and the target vq_threads_tests builds them with the
# programs they run: what the ThreadSanitizer pass of tools/test.sh needs.
if(NOT TARGET vq_threads_tests)
  add_custom_target(vq_threads_tests)
endif()

# vq_add_test(<name> SOURCES <files...> LIBS <targets...> [THREADS])
# Builds one GoogleTest executable and registers its cases with CTest.  Every
# test sees the project's data directory through VQ_DATADIR and knows where the
# sources, the fixtures and the built programs are.  THREADS: its cases run
# threaded code (label `threads`).
function(vq_add_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  vq_test_settings(${name})
  if(VQ_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM vq_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(properties ENVIRONMENT "VQ_DATADIR=${VQ_DATA_DIR}")
  if(T_THREADS)
    list(APPEND properties LABELS threads)
    add_dependencies(vq_threads_tests ${name})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vq_add_subsystem_tests(<subsystem> LIBS <targets...> [THREADS <stems...>])
# One test executable per tests/<subsystem>/test_*.cpp file; the long ones
# (test_long_*.cpp) only with VQ_LONG_TESTS.  THREADS names the files
# (test_x) whose cases run threaded code.
function(vq_add_subsystem_tests sub)
  cmake_parse_arguments(T "" "" "LIBS;THREADS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    if(NOT VQ_LONG_TESTS AND stem MATCHES "^test_long_")
      # A target of the same name, built by nothing, keeps the folders'
      # add_dependencies() lines valid.
      add_custom_target(${sub}_${stem})
      continue()
    endif()
    set(threads "")
    if(stem IN_LIST T_THREADS)
      set(threads THREADS)
    endif()
    vq_add_test(${sub}_${stem} SOURCES ${f} LIBS ${T_LIBS} ${threads})
  endforeach()
endfunction()

# vq_program_targets(<out>): every program target under src/ (the executables
# of the subsystems' folders), for tests that run the programs of the suite.
function(vq_programs_below dir result)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(programs)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND programs ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vq_programs_below(${sub} more)
    list(APPEND programs ${more})
  endforeach()
  set(${result} ${programs} PARENT_SCOPE)
endfunction()

function(vq_program_targets out)
  set(all)
  foreach(sub IN LISTS VQ_SUBSYSTEMS)
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${sub}/CMakeLists.txt)
      vq_programs_below(${PROJECT_SOURCE_DIR}/src/${sub} found)
      list(APPEND all ${found})
    endif()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
