// The per-user runtime folder that Qt asks for as it starts.
#pragma once

namespace platform {

// Gives the process a runtime folder before Qt asks for one. The user's
// runtime folder is XDG_RUNTIME_DIR; a run without a session (root on a bare
// machine) has none, and then it is "runtime-<user>" in the temporary folder,
// made here for the user alone and set as XDG_RUNTIME_DIR, so that Qt takes
// it without a warning and every process of this user meets in it (the
// wizard's single-copy locks live there). A folder of that name that is not
// a real folder of this user's is left alone (Qt then says what is wrong
// with it). Call before the application object exists.
void settleRuntimeFolder();

}  // namespace platform
