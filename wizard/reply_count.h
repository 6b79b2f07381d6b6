// Which reply answers which request, for a protocol that numbers neither.
//
// The reply carries nothing that names its request, nor its unit, and a
// reply may come more than once: a computer that reaches the units' segment
// by two links receives every broadcast reply twice, and a unit with two
// ports on one segment may answer twice, the copy tens to hundreds of
// milliseconds after the original. The wizard tells the replies of one kind
// apart by five rules:
//
// 0. The unit and the try (UnitKeys). Each time a unit is chosen on the
//    list page a new key is drawn, and a unit scrambles its replies with the
//    key of the request it answers. A login tried again with another
//    password gets a new key too, unlike the earlier tries' at every place
//    (the replies that follow that login carry it, as its unit expects). A
//    login, configuration or upgrade reply that reads with its verdict
//    (PacketProcess::key_fit) under the key of an earlier try of the unit on
//    hand is that try's, late: it says nothing of the password tried now.
//    One that reads with its verdict under the key of a unit chosen before,
//    and better than under the key on hand (with no verdict there, or fewer
//    records of the types replies carry), is that unit's, late: the user has
//    moved on to another unit, or to the same one again. A reply whose
//    records do not even lie within its payload under the key on hand is no
//    reply of this unit either. Each of these is dropped before the rules
//    below see it: it is no copy, starts no quiet second and counts for
//    nothing. A reply of the unit on hand reads with its verdict and its
//    records known under its own key; an earlier unit's key reads it better
//    only by a chance far rarer still (none seen in a million draws), and
//    an earlier try's key, unlike its own at every place, has not been seen
//    to read a verdict in it at all.
// 1. Copies (RecentReplies). A reply whose content (payload and check bytes,
//    what the wizard reads of it) equals that of a reply of the same kind
//    seen less than a second earlier is a copy: it is dropped and counted
//    for nothing. This holds for the login, configuration and upgrade
//    replies, whether or not one is awaited.
// 2. The quiet second. Once a login or configuration reply has been seen,
//    the next request of that kind is not written before a second has
//    passed since the last reply of its kind (a login request built
//    meanwhile waits, and a newer one replaces it). The wait is read again
//    when it ends: a reply that came during it starts a second of its own.
//    So the answer to the next request comes a second or more after any
//    earlier reply, and rule 1 never takes it for a copy, however fast the
//    unit answers; a copy that comes within the second finds no new request
//    it could answer. Replies that keep coming for longer than the request's
//    own reply wait end the wait with the request unwritten: it reads as
//    timed out or failed. Upgrade requests keep no quiet second: the
//    format request follows the restart report at once, and rule 1 alone
//    keeps a copy of that report from reading as the format's result; the
//    format's own result comes long after.
// 3. Counting (ReplyCount), for the login and configuration replies. A unit
//    answers each request once, in the order the requests came. The wizard
//    counts the requests of one kind it has written and the replies of that
//    kind it has taken in (copies aside, whether or not one was awaited when
//    they came). A reply is the answer to the last request written only
//    when it is the one that makes the two counts equal, and no newer login
//    request waits for its quiet second. Any other reply answers an earlier
//    request (its own wait has ended, it is late) or none (more replies than
//    requests): it is dropped, and the request waiting now goes on waiting
//    for its own. A login request written again unchanged while its answer
//    is awaited (Return pressed twice) is not counted: the unit answers both
//    alike, so either reply answers it.
// 4. Doubt, for the configuration replies. A unit may answer two steps out
//    of order: the step whose wait ended first may be answered after the
//    next one, and accepted replies to two steps are alike to the byte. So
//    a refusal that comes while a step waits, and that rule 3 gives to an
//    earlier step, may be the waiting step's own: that step then reads as
//    failed, even when the reply rule 3 gives it is an acceptance. A
//    refusal that rule 3 gives to the waiting step is its answer in any
//    case; an acceptance given to an earlier step changes nothing.
//
// What these cannot tell apart, and how the wizard reads it:
// - A reply of the try on hand that reads with a verdict under an earlier
//   try's key is taken for that try's: the login then times out, and the
//   user tries again.
// - A reply that reads as well under the key on hand as under that of the
//   unit it came from is the unit on hand's. For the shortest replies (a
//   verdict and little else) this happens by rare chance, about one in
//   four thousand: they then read alike under both keys.
// - A reply of a unit chosen longer ago than UnitKeys remembers, or one
//   that lacks its verdict, is read as the unit on hand's whenever its
//   records lie within its payload under that unit's key.
// - A genuine reply whose content equals that of a reply seen less than a
//   second before is taken for a copy. Rule 2 keeps this from happening to
//   the answer of a request written after a reply came; it can still happen
//   when an earlier reply comes late, after the next request has gone out,
//   and the unit answers alike within the second. That answer is then
//   missed: its step reads as failed, the login as timed out.
// - A reply lost for good leaves the counts one apart: every later reply of
//   the series then looks like the answer to the request before it, so each
//   later wait ends without an answer and reads as failed.
// - A copy that comes a second or more after its original is counted as a
//   reply of its own.
// - Whose a refusal is, while an earlier step is still unanswered, cannot be
//   told (rule 4): a step accepted after another step's late refusal reads
//   as failed.
// A success shown as a failure is the safe side; the reverse is not.
//
// A series is reset where earlier requests can no longer be waited for: the
// configuration requests at the start of each configure or initialise run,
// the login requests when one is written while no login reply is awaited
// and when a login is tried with another password (under a key of its own).
// The replies seen are kept across a reset: a copy is a copy in any series.
#pragma once

#include "protocol/packet_process.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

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
    // A request written has not had its answer yet.
    bool awaiting() const { return taken_ < written_; }

    std::uint64_t requests() const { return written_; }
    std::uint64_t replies() const { return taken_; }

private:
    std::uint64_t written_ = 0;
    std::uint64_t taken_ = 0;
};

// The keys of the units chosen lately, and of the earlier login tries of the
// unit on hand, to know the replies of a unit the user has left and of a
// try that another password has replaced (rule 0).
class UnitKeys {
public:
    // Units chosen before the one on hand whose replies are known as theirs.
    static constexpr std::size_t capacity = 8;
    // Earlier tries of the unit on hand known as such. With the key on hand
    // they leave at least one of the eight values of a key byte free at
    // every place, for the next try's key.
    static constexpr std::size_t try_capacity = 6;

    // A unit has been chosen on the list page, with this new key. The keys
    // of the unit before it, of each of its tries, are a unit left's now.
    void chosen(const proto::Key& key)
    {
        if (current_) {
            for (const proto::Key& tried : tries_)
                remember_left(tried);
            remember_left(*current_);
        }
        tries_.clear();
        current_ = key;
    }

    // A key for the login of the unit on hand tried again with another
    // password: at every place unlike the key on hand and every earlier
    // try's. Under such a key no reply of the others has been seen to read
    // with a verdict (none in millions of draws), where a key drawn freely
    // gives one in a few hundred refusals.
    proto::Key retry_key(const proto::Key& on_hand) const
    {
        proto::Key key{};
        QRandomGenerator* rng = QRandomGenerator::system();
        for (std::size_t i = 0; i < key.size(); ++i) {
            std::array<std::uint8_t, 8> free{};
            std::uint32_t n = 0;
            for (std::uint8_t v = 0; v < 8; ++v) {
                const bool used = v == on_hand[i] || std::any_of(tries_.begin(), tries_.end(),
                                                                  [&](const proto::Key& t) { return t[i] == v; });
                if (!used)
                    free[n++] = v;
            }
            key[i] = free[rng->bounded(n)];
        }
        return key;
    }
    // The login of the unit on hand is tried again with another password,
    // under `key` (from retry_key). The key it had is an earlier try's now.
    void retried(const proto::Key& key)
    {
        if (current_) {
            if (tries_.size() == try_capacity) {
                remember_left(tries_.front());
                tries_.pop_front();
            }
            tries_.push_back(*current_);
        }
        current_ = key;
    }

    enum class Owner {
        UnitOnHand,  // it reads under the key on hand, under no earlier try's with its verdict, and under no
                     // earlier unit's better
        EarlierTry,  // it reads with its verdict under the key of an earlier login try of the unit on hand
        UnitLeft,    // it reads with its verdict under the key of a unit chosen before, and better
        NoUnit,      // its records do not lie within it under the key on hand
    };
    // Whose a login, configuration or upgrade reply is, by its content (as
    // PacketProcess::reply_content gives it). The key on hand is the one in
    // the device record now. An earlier try's answer must never pass for the
    // answer to another password, so a verdict under an earlier try's key
    // settles it, however the key on hand reads the reply: at worst the try
    // on hand misses its answer and times out. A unit left's reply must read
    // better under its key than under the key on hand, so that the answers
    // of the unit on hand are never missed for it.
    Owner owner(const proto::PacketProcess& pp, QByteArrayView content) const
    {
        const proto::Key& on_hand = pp.current_target().byte_key.raw();
        for (const proto::Key& key : tries_) {
            if (key != on_hand && pp.key_fit(content, key).verdict)
                return Owner::EarlierTry;
        }
        const proto::PacketProcess::KeyFit here = pp.key_fit(content, on_hand);
        for (const proto::Key& key : left_) {
            if (key == on_hand)
                continue;
            const proto::PacketProcess::KeyFit there = pp.key_fit(content, key);
            if (there.verdict && (!here.verdict || there.known > here.known))
                return Owner::UnitLeft;
        }
        return here.records ? Owner::UnitOnHand : Owner::NoUnit;
    }

private:
    void remember_left(const proto::Key& key)
    {
        if (left_.size() == capacity)
            left_.pop_front();
        left_.push_back(key);
    }

    std::deque<proto::Key> left_;   // keys of the units chosen before the one on hand, oldest first
    std::deque<proto::Key> tries_;  // keys of the earlier login tries of the unit on hand, oldest first
    std::optional<proto::Key> current_;  // the unit on hand's, as last chosen or retried
};

// The replies of one kind seen in the last second, to know a copy when it
// comes (rule 1) and how long the next request has to wait (rule 2). Times
// are milliseconds of the program's clock.
class RecentReplies {
public:
    static constexpr qint64 window_ms = 1000;
    // More distinct replies than this within one second are not remembered
    // all: the oldest is forgotten first.
    static constexpr std::size_t capacity = 8;

    // True when `content` equals that of a reply seen less than window_ms
    // before `now_ms`: a copy, which is not remembered again (its original's
    // time stands). Otherwise the reply is remembered as seen at `now_ms`.
    bool copy(QByteArrayView content, qint64 now_ms)
    {
        forget_until(now_ms - window_ms);
        if (std::any_of(seen_.begin(), seen_.end(), [&](const Seen& s) { return QByteArrayView(s.content) == content; }))
            return true;
        if (seen_.size() == capacity)
            seen_.pop_front();
        seen_.push_back({content.toByteArray(), now_ms});
        return false;
    }

    // Milliseconds until a request of this kind may be written: until
    // window_ms have passed since the last reply seen that was not a copy;
    // 0 when they have.
    qint64 quiet_ms(qint64 now_ms) const
    {
        // The newest reply is the last one remembered; once it is forgotten,
        // its second is over.
        if (seen_.empty())
            return 0;
        return std::max<qint64>(0, seen_.back().at_ms + window_ms - now_ms);
    }

private:
    struct Seen {
        QByteArray content;
        qint64 at_ms;
    };
    void forget_until(qint64 ms)
    {
        while (!seen_.empty() && seen_.front().at_ms <= ms)
            seen_.pop_front();
    }

    std::deque<Seen> seen_;  // oldest first
};

}  // namespace wizard
