# Builds the core, the windows and the in-memory backend with their tests as 32-bit (i686)
# Linux programs, run under qemu-i386-static: where pointer size, a 4-byte size_t and
# 32-bit arithmetic would break the code, on a machine that cannot run 32-bit code itself.
#   cmake --preset i686
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

find_program(CMAKE_CXX_COMPILER NAMES i686-linux-gnu-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES i686-linux-gnu-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so qemu needs no 32-bit loader. glibc's iconv still loads its code-page modules
# from /usr/lib/i386-linux-gnu/gconv (libc6:i386, installed by scripts/setup).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(MAVO_QEMU_I386 NAMES qemu-i386-static qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${MAVO_QEMU_I386}")
