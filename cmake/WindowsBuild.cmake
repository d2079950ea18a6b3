# The Windows build, cross-compiled with mingw-w64 (see cmake/mingw-w64-x86_64.cmake and `make windows`).
# Debian's JUCE leaves out its own copies of libpng and libjpeg, so scripts/windows-deps builds Windows
# ones from Debian's source packages, together with libspng; this file makes targets of them.

set(VANTOREL_WINDOWS_DEPS "$ENV{VANTOREL_WINDOWS_DEPS}" CACHE PATH
    "Folder that scripts/windows-deps filled (its prefix/ holds the Windows libraries)")
if(NOT VANTOREL_WINDOWS_DEPS)
    set(VANTOREL_WINDOWS_DEPS "$ENV{HOME}/.cache/vantorel-windows-deps" CACHE PATH "" FORCE)
endif()
set(deps_prefix "${VANTOREL_WINDOWS_DEPS}/prefix")
if(NOT EXISTS "${deps_prefix}/lib/libspng.a")
    message(FATAL_ERROR "No Windows libraries in ${deps_prefix}: run scripts/windows-deps first (make windows does)")
endif()

# The image libraries JUCE's graphics code includes and links.
add_library(vantorel_windows_image_libs INTERFACE)
target_include_directories(vantorel_windows_image_libs SYSTEM INTERFACE "${deps_prefix}/include")
target_link_libraries(vantorel_windows_image_libs INTERFACE
    "${deps_prefix}/lib/libpng.a" "${deps_prefix}/lib/libjpeg.a" z)

add_library(vantorel_windows_spng INTERFACE)
target_include_directories(vantorel_windows_spng SYSTEM INTERFACE "${deps_prefix}/include")
target_compile_definitions(vantorel_windows_spng INTERFACE SPNG_STATIC)
target_link_libraries(vantorel_windows_spng INTERFACE "${deps_prefix}/lib/libspng.a" z)

# What the product code needs beyond JUCE: the PNG decoder, WinHTTP for the streamed requests, and the
# image libraries for every target that compiles JUCE.
set(VANTOREL_PLATFORM_LIBS vantorel_windows_spng vantorel_windows_image_libs winhttp)

# LV2 needs its helper run on the build machine; Windows users get VST3 and the Standalone.
set(VANTOREL_PLUGIN_FORMATS VST3 Standalone)

set(VANTOREL_BUILD_BENCH OFF CACHE BOOL "" FORCE)
