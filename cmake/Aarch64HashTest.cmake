# The session hash's kernel tests built for AArch64 and run under user-mode QEMU, when this machine has
# Debian's cross compiler and qemu-user. Correctness only: speed under emulation means nothing.
find_program(VANTOREL_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(VANTOREL_QEMU_AARCH64 qemu-aarch64)
set(VANTOREL_GTEST_SOURCE_DIR /usr/src/googletest/googletest)

if(VANTOREL_AARCH64_CXX AND VANTOREL_QEMU_AARCH64 AND EXISTS "${VANTOREL_GTEST_SOURCE_DIR}/src/gtest-all.cc"
   AND NOT VANTOREL_SANITIZER AND NOT CMAKE_CROSSCOMPILING)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/aarch64")
    set(flags -std=c++17 -O2 -Wall -Wextra -Werror -pthread -I${PROJECT_SOURCE_DIR}/source)
    set(gtest_flags -std=c++17 -O2 -pthread -I${VANTOREL_GTEST_SOURCE_DIR} -I${VANTOREL_GTEST_SOURCE_DIR}/include)
    find_program(VANTOREL_CCACHE ccache)

    # GoogleTest itself, built once for AArch64.
    add_custom_command(OUTPUT "${out}/gtest-all.o" "${out}/gtest_main.o"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
        COMMAND ${VANTOREL_CCACHE} ${VANTOREL_AARCH64_CXX} ${gtest_flags} -c "${VANTOREL_GTEST_SOURCE_DIR}/src/gtest-all.cc" -o "${out}/gtest-all.o"
        COMMAND ${VANTOREL_CCACHE} ${VANTOREL_AARCH64_CXX} ${gtest_flags} -c "${VANTOREL_GTEST_SOURCE_DIR}/src/gtest_main.cc" -o "${out}/gtest_main.o"
        COMMENT "Building GoogleTest for AArch64"
        VERBATIM)

    set(kernel_sources
        "${PROJECT_SOURCE_DIR}/source/notarization/SessionHashKernels.cpp"
        "${PROJECT_SOURCE_DIR}/tests/unit/SessionHashKernelTests.cpp")
    add_custom_command(OUTPUT "${out}/session_hash_kernel_tests"
        COMMAND ${VANTOREL_CCACHE} ${VANTOREL_AARCH64_CXX} ${flags} -I${VANTOREL_GTEST_SOURCE_DIR}/include
                ${kernel_sources} "${out}/gtest-all.o" "${out}/gtest_main.o" -o "${out}/session_hash_kernel_tests"
        DEPENDS ${kernel_sources} "${PROJECT_SOURCE_DIR}/source/notarization/SessionHashKernels.h"
                "${PROJECT_SOURCE_DIR}/tests/support/SessionHashVectors.h"
                "${out}/gtest-all.o" "${out}/gtest_main.o"
        COMMENT "Building the session hash kernel tests for AArch64"
        VERBATIM)
    add_custom_target(vantorel_aarch64_hash_tests ALL DEPENDS "${out}/session_hash_kernel_tests")

    add_test(NAME SessionHashKernels.Aarch64UnderQemu
        COMMAND ${VANTOREL_QEMU_AARCH64} -L /usr/aarch64-linux-gnu "${out}/session_hash_kernel_tests")
    set_tests_properties(SessionHashKernels.Aarch64UnderQemu PROPERTIES LABELS unit TIMEOUT 300)
else()
    message(STATUS "AArch64 hash kernel test skipped (needs g++-aarch64-linux-gnu, qemu-user and googletest)")
endif()
