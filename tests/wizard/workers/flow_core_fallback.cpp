// The workers are tested without the flow's receive path: the tests play the
// reply side themselves (result flag, confReplied, INSTALL_DONE). Weak
// definitions keep this executable linking whatever parts of the flow exist;
// where the flow library defines a function, its definition is the one used.
#include "wizard/flow.h"

namespace wizard {

__attribute__((weak)) void Flow::UDPR_DataAvailable() {}
__attribute__((weak)) void Flow::Timer1_Action() {}
__attribute__((weak)) void Flow::upg_timer_Action() {}
__attribute__((weak)) platform::Task<> Flow::pg_thread_Run() { co_return; }

}  // namespace wizard
