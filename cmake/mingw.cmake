# What the two MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR (the
# compilers' triplet begins with it) and PW_WINE_ARCH first.
set(CMAKE_SYSTEM_NAME Windows)
set(pw_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
# The -posix compilers: the -win32 ones have no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${pw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${pw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${pw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${pw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
