// Which reply answers which request, for a protocol that numbers neither.
//
// A unit answers each request once, in the order the requests came, and
// the reply carries nothing that names its request. So the wizard counts:
// the requests of one kind it has written and the replies of that kind it
// has taken in (whether or not one was awaited when it came). A reply is
// the answer to the last request written only when it is the one that makes
// the two counts equal. Any other reply answers an earlier request (its own
// wait has ended, it is late) or none (more replies than requests): it is
// dropped, and the request waiting now goes on waiting for its own.
//
// What this cannot tell apart, and how the wizard reads it:
// - A reply lost for good leaves the counts one apart: every later reply of
//   the series then looks like the answer to the request before it, so each
//   later wait ends without an answer and reads as failed. A success shown
//   as a failure is the safe side; the reverse is not.
// - A unit that answered one request twice, with the second copy coming
//   after the next request was written, would be taken as that request's
//   answer. Units do not repeat their replies.
// A series is reset where earlier requests can no longer be waited for: the
// configuration requests at the start of each configure or initialise run,
// the login requests when one is written while no login reply is awaited.
#pragma once

#include <cstdint>

namespace wizard {

class ReplyCount {
public:
    // A new series: nothing written, nothing taken.
    void reset()
    {
        written_ = 0;
        taken_ = 0;
    }
    // A request of this kind has been written.
    void written() { ++written_; }
    // A reply of this kind has been taken in. True only when it answers the
    // last request written; a reply beyond the requests written counts for
    // nothing.
    bool taken()
    {
        if (taken_ == written_)
            return false;
        return ++taken_ == written_;
    }

    std::uint64_t requests() const { return written_; }
    std::uint64_t replies() const { return taken_; }

private:
    std::uint64_t written_ = 0;
    std::uint64_t taken_ = 0;
};

}  // namespace wizard
