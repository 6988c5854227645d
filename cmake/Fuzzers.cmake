# libFuzzer targets (clang only): every fuzz/<name>Fuzzer.cpp becomes fuzz/fuzz_<name>, linked with
# the instrument's code. The whole fuzz build (JUCE included) carries the address sanitizer and
# coverage instrumentation, so the parsers inside JUCE are explored too.
add_custom_target(tamborix_fuzzers)

file(GLOB TAMBORIX_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/fuzz/*Fuzzer.cpp")
foreach(source IN LISTS TAMBORIX_FUZZ_SOURCES)
    get_filename_component(stem "${source}" NAME_WE)
    string(REGEX REPLACE "Fuzzer$" "" stem "${stem}")
    set(target "fuzz_${stem}")
    add_executable(${target} "${source}")
    target_link_libraries(${target} PRIVATE tamborix_core)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    add_dependencies(tamborix_fuzzers ${target})
endforeach()
