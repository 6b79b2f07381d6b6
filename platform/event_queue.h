// Queued calls on the event loop of the calling thread: the one way in which
// the platform wakes a coroutine, so that nothing resumes inside the code
// that asked for the wake-up.
#pragma once

#include <functional>

namespace platform::detail {

// Runs `call` from the event loop, after the current event has been handled.
// Needs a QCoreApplication.
void postToLoop(std::function<void()> call);

// Calls posted by postToLoop that have not run yet.
int pendingPosts();

}  // namespace platform::detail
