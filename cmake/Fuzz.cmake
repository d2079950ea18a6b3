# libFuzzer targets. They need clang; the sanitizer build (make test-asan) turns VANTOREL_FUZZ on.
#
#   vantorel_add_fuzz_target(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir> [DICT <file>])
#
# builds <name> with -fsanitize=fuzzer (plus the build's sanitizers) and registers two tests: one runs the
# target over every input in CORPUS, one over every saved crash input in the "crashes" folder beside it.
# Each call also leaves <build>/fuzz-targets/<name>.txt for `make fuzz` (executable, corpus, crashes, dict).

option(VANTOREL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(VANTOREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTOREL_FUZZ needs clang (configure with CC=clang-14 CXX=clang++-14)")
    endif()
    # Coverage for everything built from here on, so the fuzzer sees into the code under test too.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(vantorel_add_fuzz_target name)
    cmake_parse_arguments(FUZZ "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
    if(NOT VANTOREL_FUZZ)
        return()
    endif()
    if(NOT FUZZ_SOURCES OR NOT FUZZ_CORPUS)
        message(FATAL_ERROR "vantorel_add_fuzz_target(${name}): SOURCES and CORPUS are required")
    endif()

    get_filename_component(corpus "${FUZZ_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(crashes "${corpus}/../crashes" ABSOLUTE)
    set(dict "")
    if(FUZZ_DICT)
        get_filename_component(dict "${FUZZ_DICT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()

    add_executable(${name} ${FUZZ_SOURCES})
    target_link_libraries(${name} PRIVATE ${FUZZ_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)

    # -runs=0 runs each input once and stops; a hang counts as a failure after the timeout.
    set(runOnce -runs=0 -timeout=60 -rss_limit_mb=4096)
    add_test(NAME ${name}_corpus COMMAND ${name} ${runOnce} "${corpus}")
    set(savedCrashes "${crashes}")
    # A target without saved crashes still gets its test, over an empty folder of the build.
    if(NOT IS_DIRECTORY "${crashes}")
        set(crashes "${CMAKE_CURRENT_BINARY_DIR}/${name}-no-crashes")
        file(MAKE_DIRECTORY "${crashes}")
    endif()
    add_test(NAME ${name}_crashes COMMAND ${name} ${runOnce} "${crashes}")
    set_tests_properties(${name}_corpus ${name}_crashes PROPERTIES LABELS fuzz TIMEOUT 600)

    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets/${name}.txt"
         CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n${savedCrashes}\n${dict}\n")
endfunction()
