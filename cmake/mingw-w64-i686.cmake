# Cross-builds the Windows programs for 32-bit Windows (i686) with mingw-w64: the same
# sources, resources and static linking as the 64-bit build (cmake/mingw-w64.cmake).
#   cmake --preset windows-x86
# This machine cannot run 32-bit code: the test programs run under 32-bit Wine in an
# emulated machine (scripts/vm-i686), where the launcher below starts a win32 prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mavo_mingw i686-w64-mingw32)
set(mavo_wine_options --win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
