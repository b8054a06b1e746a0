# Cross build of SPMORV.dll for 32-bit Windows with the i686 mingw-w64
# toolchain in its posix-threads flavour (std::thread and std::mutex).
#
#   cmake -S . -B build/mingw -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SPMORV_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SPMORV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SPMORV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SPMORV_MINGW_PREFIX}-windres)
set(CMAKE_AR ${SPMORV_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${SPMORV_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${SPMORV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything the run-time brings (libgcc, libstdc++, winpthreads) is linked
# in, so the DLL and the test host need only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
