# libFuzzer targets (clang only): the parsers of outside input, built with the fuzzer and
# address sanitizer instrumentation over the instrument's own code.
add_custom_target(tamborix_fuzzers)
