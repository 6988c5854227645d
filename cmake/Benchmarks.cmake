# Google Benchmark targets (bench/): speed is measured here, never in timed tests.
find_package(benchmark REQUIRED)
file(GLOB TAMBORIX_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
if(TAMBORIX_BENCH_SOURCES)
    add_executable(tamborix_bench ${TAMBORIX_BENCH_SOURCES})
    target_link_libraries(tamborix_bench PRIVATE tamborix_core benchmark::benchmark)
endif()
