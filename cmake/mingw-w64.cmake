# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, whose
# std::thread and std::mutex work).
#
# The Windows Qt, libVLC and ffmpeg come from one prefix, the folder scripts/windows-deps.sh
# prints: pass it as -DVIDEOTRIM_WINDOWS_PREFIX=... or in the environment variable of that
# name. Without one (as when the dependencies themselves are built) only the compilers are set.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_AR ${mingw_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triplet}-ranlib CACHE FILEPATH "")

if(NOT VIDEOTRIM_WINDOWS_PREFIX AND DEFINED ENV{VIDEOTRIM_WINDOWS_PREFIX})
    set(VIDEOTRIM_WINDOWS_PREFIX "$ENV{VIDEOTRIM_WINDOWS_PREFIX}")
endif()
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VIDEOTRIM_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(VIDEOTRIM_WINDOWS_PREFIX)
    set(VIDEOTRIM_WINDOWS_PREFIX "${VIDEOTRIM_WINDOWS_PREFIX}" CACHE PATH
        "Folder holding the Windows Qt, libVLC and ffmpeg")
    list(PREPEND CMAKE_FIND_ROOT_PATH "${VIDEOTRIM_WINDOWS_PREFIX}")
    list(PREPEND CMAKE_PREFIX_PATH "${VIDEOTRIM_WINDOWS_PREFIX}")
    # pkg-config finds the prefix's libvlc.pc and nothing of the Linux system.
    set(ENV{PKG_CONFIG_LIBDIR} "${VIDEOTRIM_WINDOWS_PREFIX}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()
# Programs (moc, uic, rcc) run here; libraries and headers are Windows ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
