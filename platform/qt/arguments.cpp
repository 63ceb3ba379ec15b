// The program's arguments, as the user gave them: Qt's own options are taken out by run().
#include "platform/qt/qt_internal.h"

namespace platform {

std::vector<Text> program_arguments() { return qt::program().arguments; }

}  // namespace platform
