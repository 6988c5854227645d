# GoogleTest through CTest: one executable per area of the instrument, each test in its own
# process with a fresh HOME (see tests/support/TestMain.cpp).
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(tamborix_test_support STATIC "${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp")
file(GLOB TAMBORIX_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp")
list(REMOVE_ITEM TAMBORIX_TEST_SUPPORT_SOURCES "${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp")
target_sources(tamborix_test_support PRIVATE ${TAMBORIX_TEST_SUPPORT_SOURCES})
target_include_directories(tamborix_test_support PUBLIC "${CMAKE_SOURCE_DIR}/tests/support")
target_link_libraries(tamborix_test_support PUBLIC tamborix_core GTest::gtest)

# A suite given NEEDS_DISPLAY runs (and is listed) on an X display: the caller's, or a private
# virtual one per test process (tests/support/with-display.sh).
function(tamborix_add_test_suite name folder)
    cmake_parse_arguments(PARSE_ARGV 2 suite "NEEDS_DISPLAY" "" "")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE tamborix_test_support)
    if(suite_NEEDS_DISPLAY)
        set_target_properties(${name} PROPERTIES
            CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/support/with-display.sh")
    endif()
    # A test that hangs fails after 15 minutes instead of holding the run to its own limit; the
    # slowest, under the thread sanitizer on two cores, takes a few minutes.
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "TAMBORIX_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS ${folder} TIMEOUT 900)
endfunction()

tamborix_add_test_suite(tamborix_engine_tests engine)
# The lane tests' code a second time, for the vectors of the render loop's AVX2 compilation.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/engine/LaneKernelsAvx2.cpp" PROPERTIES
    COMPILE_OPTIONS "${TAMBORIX_AVX2_COMPILE_OPTIONS}" COMPILE_DEFINITIONS "${TAMBORIX_AVX2_COMPILE_DEFINITIONS}")
tamborix_add_test_suite(tamborix_state_tests state)
tamborix_add_test_suite(tamborix_editor_tests editor NEEDS_DISPLAY)

add_subdirectory("${CMAKE_SOURCE_DIR}/tests/integration" "${CMAKE_BINARY_DIR}/tests/integration")
