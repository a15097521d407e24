# vq_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers its cases with CTest.  Every
# test sees the project's data directory through VQ_DATADIR and knows where the
# sources, the fixtures and the built programs are.
function(vq_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VQ_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    VQ_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    VQ_TEST_DATADIR="${VQ_DATA_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "VQ_DATADIR=${VQ_DATA_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# vq_add_subsystem_tests(<subsystem> LIBS <targets...>)
# One test executable per tests/<subsystem>/test_*.cpp file.
function(vq_add_subsystem_tests sub)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    vq_add_test(${sub}_${stem} SOURCES ${f} LIBS ${T_LIBS})
  endforeach()
endfunction()
