// launch_program, alone in its file: a test program links testing.cpp's in its place
// (an object of its own is linked before this library is searched), so that it can
// stand in for one program. Nothing else may live here, or both would be linked.
#include "platform/win32/backend.h"

namespace platform {

long long launch_program(const Text& program, const std::vector<Text>& arguments) {
    return win32::launch(program, arguments);
}

}  // namespace platform
