# Google Benchmark targets (bench/): speed is measured here, never in timed tests.
find_package(benchmark REQUIRED)
file(GLOB TAMBORIX_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
if(TAMBORIX_BENCH_SOURCES)
    add_executable(tamborix_bench ${TAMBORIX_BENCH_SOURCES})
    target_link_libraries(tamborix_bench PRIVATE tamborix_core benchmark::benchmark)
endif()

# Single real-size runs, apart from the Google Benchmark loops: see each file's head.
add_executable(tamborix_largest_state_bench "${CMAKE_SOURCE_DIR}/bench/state/LargestStateBench.cpp")
target_link_libraries(tamborix_largest_state_bench PRIVATE tamborix_core)
add_executable(tamborix_settings_check_bench "${CMAKE_SOURCE_DIR}/bench/state/SettingsCheckBench.cpp")
target_link_libraries(tamborix_settings_check_bench PRIVATE tamborix_core)
