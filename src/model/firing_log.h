// firing_log - the candidates one walk promotes, in order, applied to the predictions after it.
//
// Whether a node fires is as hard to predict as the walk's direction, and a promotion branches on
// which prediction the candidate equals. So the walk only notes what it fires, with a store and an
// add whatever the outcome, and the promotions run after it, where their branches no longer delay
// the next node.
//
// The log also lets a walk be replayed. Inside a run of one byte value longer than the compared
// length every new suffix equals the one before it, so its walk meets the same nodes, agrees with
// each in the same number of bytes and ties at full length with the same node, leaving the tree
// as it was: applying the previous walk's log again gives what walking again would.
#pragma once

#include <array>
#include <cstdint>

#include "model/prediction_list.h"

namespace tovix {

struct FiringLog {
    // A walk that fires more than this (a deep tree) applies what it has and goes on; its log is
    // then incomplete and not replayed. A run's walk at the longest match limit, which fires at
    // each of its 257 nodes, fits.
    static constexpr std::uint32_t CAPACITY = 1024;
    // An entry is the candidate, with this bit when it is promoted twice.
    static constexpr std::uint16_t TWICE = 0x100;

    std::array<std::uint16_t, CAPACITY> fired{};
    std::uint32_t count = 0;
    std::uint32_t applied = 0;     // entries already applied to the predictions
    // The longest agreement that has fired so far, and the agreement a node needs to fire: at
    // least 1, since a node that agrees in no byte offers nothing.
    std::uint32_t best_match_length = 1;
    std::uint32_t last_fired = 0;  // the candidate of the latest firing (0 if none)
    bool complete = true;          // every firing of the walk is still in `fired`
    std::uint32_t last_node = 0;   // where the logged walk ended

    void start() {
        count = 0;
        applied = 0;
        best_match_length = 1;
        last_fired = 0;
        complete = true;
    }

    // A node that agrees in `agreed` bytes reports the lengths 1..agreed, and each report at or
    // above the best length so far promotes its candidate. Promoting one symbol a third time in a
    // row changes nothing (the first puts it first, the second settles an equal entry behind it),
    // so a node promotes once, or twice when it passes the best length.
    static std::uint16_t entry_for(std::uint32_t candidate, std::uint32_t agreed, std::uint32_t best_match_length) {
        return static_cast<std::uint16_t>(candidate | (static_cast<std::uint32_t>(agreed > best_match_length) << 8));
    }

    // Notes a node that agrees in `agreed` bytes and offers `candidate` into fired[count], with a
    // store and an add whether or not it fires. The one home of the rule for the three places that
    // note firings: fire() below, the walk's common step, which keeps count and best in locals
    // (see context_walk), and the early walks, which note into their own arrays (see walk_ahead).
    // There must be room for one entry.
    [[gnu::always_inline]] static void note_node(std::uint16_t* fired, std::uint32_t& count, std::uint32_t& best,
                                                 std::uint32_t candidate, std::uint32_t agreed) {
        fired[count] = entry_for(candidate, agreed, best);
        count += agreed >= best;
        best = agreed > best ? agreed : best;
    }

    void fire(PredictionList& predictions, std::uint32_t candidate, std::uint32_t agreed) {
        if (count + 1 > CAPACITY) [[unlikely]] spill_now(predictions);
        note_node(fired.data(), count, best_match_length, candidate, agreed);
    }

    // Notes promotions that need no agreement check (the caller made it).
    void note(PredictionList& predictions, std::uint8_t symbol) {
        if (count + 1 > CAPACITY) [[unlikely]] spill_now(predictions);
        fired[count++] = symbol;
    }

    // The last distinct symbols of `count` entries, latest first, into latest; returns how many
    // (at most three). On three distinct predictions they are all a log does (see apply); a second
    // promotion changes nothing there.
    template <class Symbol>
    static std::uint32_t latest_distinct(const std::uint16_t* entries, std::uint32_t count, Symbol* latest) {
        std::uint32_t found = 0;
        for (std::uint32_t i = count; i-- > 0;) {
            const std::uint32_t symbol = entries[i] & 0xFF;
            if (found > 0 && symbol == latest[0]) continue;
            if (found > 1 && symbol == latest[1]) continue;
            latest[found++] = static_cast<Symbol>(symbol);
            if (found == 3) break;
        }
        return found;
    }

    // Promotes `found` distinct candidates, latest first in `latest`, into distinct predictions:
    // oldest first, each a move to the front, by a few conditional moves.
    template <class Symbol>
    static void promote_latest(PredictionList& predictions, const Symbol* latest, std::uint32_t found) {
        std::uint32_t first = predictions.first;
        std::uint32_t second = predictions.second;
        std::uint32_t third = predictions.third;
        while (found-- > 0) {
            const std::uint32_t symbol = latest[found];
            // All ones where the symbol was first (second stays), or first or second (third stays).
            const std::uint32_t was_first = 0u - static_cast<std::uint32_t>(symbol == first);
            const std::uint32_t was_first_or_second = was_first | (0u - static_cast<std::uint32_t>(symbol == second));
            third = (third & was_first_or_second) | (second & ~was_first_or_second);
            second = (second & was_first) | (first & ~was_first);
            first = symbol;
        }
        predictions.first = first;
        predictions.second = second;
        predictions.third = third;
    }

    // Takes, as the walk's log so far, only its last `found` distinct candidates (latest first),
    // for predictions that are distinct: they do to them what the whole log would.
    void take_latest(const std::uint8_t* latest, std::uint32_t found) {
        for (std::uint32_t i = 0; i < found; ++i) fired[i] = latest[found - 1 - i];
        count = found;
        complete = false;
    }

    // Applies what the walk has noted since the last call; returns the latest fired candidate.
    std::uint32_t apply_pending(PredictionList& predictions) {
        apply(predictions, applied, count);
        applied = count;
        if (count > 0) last_fired = fired[count - 1] & 0xFF;
        return last_fired;
    }

    // Merges promotions of one symbol in a row into one entry (two or more of them act as two),
    // before the log is replayed, perhaps many times.
    void compact() {
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (kept > 0 && (fired[kept - 1] & 0xFF) == (fired[i] & 0xFF)) {
                fired[kept - 1] |= TWICE;
            } else {
                fired[kept++] = fired[i];
            }
        }
        count = kept;
        applied = kept;
    }

    // Applies the whole (complete) log once more, for a walk identical to the logged one.
    std::uint32_t replay(PredictionList& predictions) const {
        apply(predictions, 0, count);
        return last_fired;
    }

    // Makes room: applies what the log holds and starts it afresh, incomplete from now on.
    void spill_now(PredictionList& predictions) {
        apply_pending(predictions);
        count = 0;
        applied = 0;
        complete = false;
    }

private:
    // Three distinct predictions stay distinct under promote, which is then a move to front of a
    // three-entry list: the result is the latest offered symbols by their latest offer, then the
    // old entries not among them. So only the last three distinct symbols of the log matter, found
    // from its end, and each is moved to the front by a few conditional moves. Equal entries (only
    // from the start of a run until three distinct symbols have been promoted) take promote's own
    // order of tests, entry by entry.
    void apply(PredictionList& predictions, std::uint32_t begin, std::uint32_t end) const {
        if (!predictions_distinct(predictions)) {
            for (std::uint32_t i = begin; i < end; ++i) {
                predictions.promote(fired[i] & 0xFF);
                if ((fired[i] & TWICE) != 0) predictions.promote(fired[i] & 0xFF);
            }
            return;
        }
        std::uint32_t latest[3];
        const std::uint32_t found = latest_distinct(fired.data() + begin, end - begin, latest);
        promote_latest(predictions, latest, found);
    }
};

}  // namespace tovix
