# The fuzz build (SPMORV_BUILD_FUZZERS, clang): the core, the stand-ins and
# the host kit, instrumented for libFuzzer with address and undefined
# behaviour checks, and the fuzz targets of tests/fuzz. Nothing else is
# built: the plug-in shell, the dialog, the tools, tests and benchmarks
# stay out of the default target.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SPMORV_BUILD_FUZZERS needs clang (-DCMAKE_CXX_COMPILER=clang++)")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

add_subdirectory(src EXCLUDE_FROM_ALL)
add_subdirectory(sim EXCLUDE_FROM_ALL)
add_subdirectory(host EXCLUDE_FROM_ALL)
add_subdirectory(tests/fuzz)
