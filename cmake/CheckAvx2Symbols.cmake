# Fails when the AVX2 render object defines code under a name outside its AVX2 namespace, or,
# given a baseline render object, when the two would not link into one program: the baseline must
# define the render calls that choose between the forms, and the AVX2 object what the baseline
# calls of its own, each defined once.
# Arguments: NM (the nm tool), OBJECTS (the AVX2 object files), BASELINE_OBJECTS (optional: the
# baseline's render object files), STAMP (written when they pass).
cmake_minimum_required(VERSION 3.22)

# The symbols of objects as "<type> <demangled name>" lines, undefined ones included.
function(read_symbols out)
    set(all "")
    foreach(object IN LISTS ARGN)
        execute_process(COMMAND "${NM}" --demangle "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${NM} could not read ${object}")
        endif()
        string(REPLACE "\n" ";" lines "${symbols}")
        foreach(line IN LISTS lines)
            if(line MATCHES "^[0-9a-f]* *([A-Za-z]) (.*)$")
                list(APPEND all "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
            endif()
        endforeach()
    endforeach()
    set(${out} "${all}" PARENT_SCOPE)
endfunction()

# The names among symbols whose type matches the pattern.
function(names_of_type out pattern)
    set(names "")
    foreach(symbol IN LISTS ARGN)
        if(symbol MATCHES "^(${pattern}) (.*)$")
            list(APPEND names "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

read_symbols(avx2_symbols ${OBJECTS})

# Global and weak code: T and W (local code, t, is the object's own).
names_of_type(avx2_code "T|W" ${avx2_symbols})
set(strays "")
foreach(name IN LISTS avx2_code)
    if(NOT name MATCHES "isa_avx2")
        string(APPEND strays "\n  ${name}")
    endif()
endforeach()
if(strays)
    message(FATAL_ERROR "${OBJECTS} defines code outside the AVX2 namespace, which the baseline could end up running:${strays}")
endif()

if(BASELINE_OBJECTS)
    read_symbols(baseline_symbols ${BASELINE_OBJECTS})
    set(faults "")

    names_of_type(baseline_code "T" ${baseline_symbols})
    foreach(call IN ITEMS render renderPair allowWideVectors processorHasWideVectors)
        set(found FALSE)
        foreach(name IN LISTS baseline_code)
            if(name MATCHES "^VoiceRender::${call}\\(")
                set(found TRUE)
            endif()
        endforeach()
        if(NOT found)
            string(APPEND faults "\n  the baseline does not define VoiceRender::${call}")
        endif()
    endforeach()

    # Strong definitions (code, data, constants) that both define: the link would fail on them.
    names_of_type(baseline_strong "[TDRB]" ${baseline_symbols})
    names_of_type(avx2_strong "[TDRB]" ${avx2_symbols})
    foreach(name IN LISTS baseline_strong)
        if(name IN_LIST avx2_strong)
            string(APPEND faults "\n  both define ${name}")
        endif()
    endforeach()

    # What the baseline calls in the render namespace, the AVX2 object must define.
    names_of_type(baseline_needs "U" ${baseline_symbols})
    foreach(name IN LISTS baseline_needs)
        if(name MATCHES "^VoiceRender::" AND NOT name IN_LIST avx2_strong)
            string(APPEND faults "\n  the baseline calls ${name}, which the AVX2 object does not define")
        endif()
    endforeach()

    if(faults)
        message(FATAL_ERROR "${BASELINE_OBJECTS} and ${OBJECTS} would not link into one program:${faults}")
    endif()
endif()

file(WRITE "${STAMP}" "")
