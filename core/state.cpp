#include "core/state.h"

namespace core {

ProgramState state;
Text prompt_program;

}  // namespace core
