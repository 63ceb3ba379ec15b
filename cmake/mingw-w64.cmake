# Cross-builds the Windows programs on Linux with mingw-w64 (64-bit), and runs the Windows
# test programs under Wine through scripts/wine-session.
#   cmake --preset windows      (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake)
# cmake/mingw-w64-i686.cmake sets the three mavo_* variables below first, for 32 bits.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT mavo_mingw)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(mavo_mingw x86_64-w64-mingw32)
  set(mavo_wine_options "")
endif()
# The posix flavour first: its C++ runtime has std::thread; the win32 flavour also serves.
find_program(CMAKE_CXX_COMPILER NAMES ${mavo_mingw}-g++-posix ${mavo_mingw}-g++-win32 ${mavo_mingw}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${mavo_mingw}-gcc-posix ${mavo_mingw}-gcc-win32 ${mavo_mingw}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mavo_mingw}-windres windres REQUIRED)

# Headers and libraries of the target only; programs (the build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mavo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the programs then import nothing but the system's DLLs, so they run from any
# folder without an installer and under Wine without mingw's runtime DLLs on a path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A release without symbols: a quarter of the size.
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# Test programs run under Wine, in a prefix of this build folder with code page 932.
# A one-line launcher in the build folder names that folder, since the emulator takes no
# arguments through every CMake version we use.
if(CMAKE_BINARY_DIR AND NOT CMAKE_BINARY_DIR MATCHES "/CMakeFiles/")
  get_filename_component(mavo_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(mavo_wine_launcher "${CMAKE_BINARY_DIR}/wine-run")
  file(WRITE "${mavo_wine_launcher}"
    "#!/bin/sh\nexec \"${mavo_source_root}/scripts/wine-session\" ${mavo_wine_options} --session \"${CMAKE_BINARY_DIR}/wine\" run \"$@\"\n")
  file(CHMOD "${mavo_wine_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${mavo_wine_launcher}")
endif()
