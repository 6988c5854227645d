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

function(tamborix_add_test_suite name folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE tamborix_test_support)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "TAMBORIX_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS ${folder})
endfunction()

tamborix_add_test_suite(tamborix_engine_tests engine)
tamborix_add_test_suite(tamborix_state_tests state)

add_subdirectory("${CMAKE_SOURCE_DIR}/tests/integration" "${CMAKE_BINARY_DIR}/tests/integration")
