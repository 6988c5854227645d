# Fails when the AVX2 render object defines code under a name outside its AVX2 namespace.
# Arguments: NM (the nm tool), OBJECTS (the object files), STAMP (written when they pass).
foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND "${NM}" --defined-only --demangle "${object}"
        OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} could not read ${object}")
    endif()
    string(REPLACE "\n" ";" lines "${symbols}")
    set(strays "")
    foreach(line IN LISTS lines)
        # Global and weak code: T and W (local code, t, is the object's own).
        if(line MATCHES "^[0-9a-f]* [TW] (.*)$")
            set(name "${CMAKE_MATCH_1}")
            if(NOT name MATCHES "isa_avx2")
                string(APPEND strays "\n  ${name}")
            endif()
        endif()
    endforeach()
    if(strays)
        message(FATAL_ERROR "${object} defines code outside the AVX2 namespace, which the baseline could end up running:${strays}")
    endif()
endforeach()
file(WRITE "${STAMP}" "")
