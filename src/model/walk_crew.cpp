#include "model/walk_crew.h"

#include <cassert>
#include <cstring>
#include <new>
#include <csignal>

#include <signal.h>

#include "model/suffix_compare.h"

namespace tovix {

void WalkCrew::start(std::uint32_t workers) {
    if (workers == 0 || !threads_.empty()) return;
    walks_.reset(new (std::nothrow) DeliveredWalk[std::size_t{BATCHES} * BATCH]);
    fired_.reset(new (std::nothrow) CrewFirings[std::size_t{BATCHES} * BATCH]);
    pthread_attr_t attributes;
    if (walks_ && fired_ && pthread_attr_init(&attributes) == 0) {
        // A thread waits for the generation after the current one: the crew's next begin.
        start_generation_ = generation_.load(std::memory_order_relaxed);
        // The threads take the mask of the thread that creates them: every signal but those a
        // fault raises in the thread itself is blocked while they are created.
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&blocked, fault);
        sigset_t before;
        const bool masked = pthread_sigmask(SIG_BLOCK, &blocked, &before) == 0;
        if (masked && pthread_attr_setstacksize(&attributes, STACK_BYTES) == 0) {
            try {
                threads_.reserve(workers);
                for (std::uint32_t i = 0; i < workers; ++i) {
                    pthread_t thread;
                    // Fewer threads where the system refuses more: the model walks more itself.
                    if (pthread_create(&thread, &attributes, run_thread, this) != 0) break;
                    threads_.push_back(thread);
                }
            } catch (const std::bad_alloc&) {
            }
        }
        if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
        pthread_attr_destroy(&attributes);
    }
    if (threads_.empty()) free_walks();
}

void* WalkCrew::run_thread(void* crew) {
    WalkCrew& self = *static_cast<WalkCrew*>(crew);
    self.work(self.start_generation_);
    return nullptr;
}

void WalkCrew::free_walks() {
    walks_.reset();
    fired_.reset();
}

// Until every crew thread waits for a generation.
void WalkCrew::wait_until_all_wait() const {
    const std::uint32_t all = workers();
    for (std::uint32_t w = waiting_.load(std::memory_order_acquire); w != all;
         w = waiting_.load(std::memory_order_acquire))
        waiting_.wait(w, std::memory_order_acquire);
}

void WalkCrew::join() {
    if (threads_.empty()) return;
    pause_threads();
    wait_until_all_wait();
    quit_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
    threads_.clear();
    free_walks();
    quit_.store(false, std::memory_order_relaxed);
    waiting_.store(0, std::memory_order_relaxed);
}

// A crew thread: waits for the crew to start, walks batches until the crew pauses, and waits again.
void WalkCrew::work(std::uint32_t seen) {
    for (;;) {
        waiting_.fetch_add(1, std::memory_order_acq_rel);
        waiting_.notify_all();
        std::uint32_t generation = generation_.load(std::memory_order_acquire);
        while (generation == seen) {
            generation_.wait(seen, std::memory_order_acquire);
            generation = generation_.load(std::memory_order_acquire);
        }
        seen = generation;
        if (quit_.load(std::memory_order_relaxed)) return;
        walk_batches();
    }
}

// Walks batch after batch until the crew pauses.
bool WalkCrew::walk_batches() {
    for (;;) {
        const std::uint32_t batch = claim();
        if (batch == NONE) return false;
#if !defined(NDEBUG)
        // One thread at most writes a room: the model's thread hands a room out again only once
        // the batch a crew thread took there before is finished.
        std::atomic<std::uint32_t>& walking = walking_in_room_[batch % BATCHES];
        const std::uint32_t walkers_before = walking.fetch_add(1, std::memory_order_acq_rel);
        assert(walkers_before == 0);
#endif
        if (holds_at(batch)) hold_behind(batch);
        const bool walked = walk_batch(batch);
#if !defined(NDEBUG)
        walking.fetch_sub(1, std::memory_order_acq_rel);
#endif
        if (!walked) return false;
        rooms_[batch % BATCHES].finished.store(batch, std::memory_order_release);
    }
}

void WalkCrew::hold_behind(std::uint32_t batch) {
    holds_.fetch_add(1, std::memory_order_relaxed);
    const std::uint32_t passed = first_ + (batch + 2 * BATCHES + 1) * BATCH;
    while (!pausing_.load(std::memory_order_relaxed) && model_at_.load(std::memory_order_relaxed) < passed)
        std::this_thread::yield();
}

// The next batch handed out and not yet claimed, once there is one; NONE once the crew pauses. A thread
// without work spins a while before it sleeps: the model's thread hands out more every few
// hundred microseconds, and waking a sleeper costs it a system call each time.
std::uint32_t WalkCrew::claim() {
    for (std::uint32_t spins = 0;; ++spins) {
        // The signal is read first: a hand-out or a pause after it moves it on, and the wait below
        // returns at once.
        const std::uint32_t signal = signal_.load(std::memory_order_seq_cst);
        if (pausing_.load(std::memory_order_relaxed)) return NONE;
        std::uint32_t batch = next_claim_.load(std::memory_order_relaxed);
        while (batch < published_.load(std::memory_order_acquire)) {
            if (next_claim_.compare_exchange_weak(batch, batch + 1, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed))
                return batch;
        }
        if (spins < IDLE_SPINS) {
            pause_briefly();
            continue;
        }
        // Counted as asleep before the last look: the model's thread, which stores the count of
        // batches before it reads the sleepers (both in one total order), either sees this one
        // and moves the signal on, or its batches are seen here.
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (!pausing_.load(std::memory_order_seq_cst) &&
            next_claim_.load(std::memory_order_relaxed) >= published_.load(std::memory_order_seq_cst))
            signal_.wait(signal, std::memory_order_acquire);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        spins = 0;
    }
}

// Takes the early walks of one batch's positions, IN_FLIGHT at a time stepped in turn. False when
// the crew pauses on the way.
bool WalkCrew::walk_batch(std::uint32_t batch) {
    const TreeView view = view_;
    const std::uint8_t* const buffer = view.buffer;
    const std::uint32_t compare_length = view.compare_length;
    const std::uint32_t first = first_ + batch * BATCH;
    DeliveredWalk* const walks = walks_.get() + std::size_t{batch % BATCHES} * BATCH;
    CrewFirings* const fired = fired_.get() + std::size_t{batch % BATCHES} * BATCH;
    const std::uint32_t passed_margin = deliver_every_walk ? 0 : PASSED_MARGIN;
    std::array<std::uint32_t, IN_FLIGHT> flying;
    std::array<ChainCrossing, IN_FLIGHT> crossings;  // of the walk flying in the same place
    std::uint32_t in_flight = 0;
    std::uint32_t next = 0;
    for (;;) {
        for (; in_flight < IN_FLIGHT && next < BATCH; ++next) {
            const std::uint32_t q = first + next;
            DeliveredWalk& delivered = walks[next];
            // Inside a run of one byte value the walk is a replay of the one before: none here; nor
            // where the model's thread is about to come (it has fallen behind and walks itself), nor
            // from the root. A position left so never shows ready: its ready word holds another
            // position (one of an earlier round of the ring, or 0 since the crew started).
            if (q < model_at_.load(std::memory_order_relaxed) + passed_margin ||
                same_suffix_as_before(buffer, q, compare_length))
                continue;
            begin_early_walk<true>(delivered.walk, *tops_, buffer, q, compare_length);
            if (delivered.walk.point.node == WINDOW_ORIGIN) continue;
            __builtin_prefetch(buffer + q - 7);
            crossings[in_flight].steps = 0;
            flying[in_flight++] = next;
        }
        if (in_flight == 0) return true;
        for (std::uint32_t i = 0; i < in_flight;) {
            DeliveredWalk& delivered = walks[flying[i]];
            CrewFirings& walk_fired = fired[flying[i]];
            if (step_early_walk<true>(delivered.walk, walk_fired.data(), view, &crossings[i])) {
                ++i;
            } else {
                delivered.distinct = static_cast<std::uint8_t>(
                    FiringLog::latest_distinct(walk_fired.data(), delivered.walk.count, delivered.latest.data()));
                delivered.ready_position.store(delivered.walk.position, std::memory_order_release);
                --in_flight;
                flying[i] = flying[in_flight];
                crossings[i] = crossings[in_flight];
            }
        }
        if (pausing_.load(std::memory_order_relaxed)) return false;
    }
}

void WalkCrew::pause(StoredAhead& stored) {
    pause_threads();
    stored.set_crew_end(0);
    stored.crew_walks_from = StoredAhead::NONE;
}

void WalkCrew::pause_threads() {
    if (!active_) return;
    pausing_.store(true, std::memory_order_seq_cst);
    signal_.fetch_add(1, std::memory_order_seq_cst);
    signal_.notify_all();
    wait_until_all_wait();
    active_ = false;
    batch_ = NONE;
}

// Starts the crew on the positions after p, once every thread waits.
void WalkCrew::begin(const HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p) {
    wait_until_all_wait();
    waiting_.store(0, std::memory_order_relaxed);
    first_ = p + 1;
    view_ = TreeView::of(tree, window.buffer);
    tops_ = &tops;
    for (Room& room : rooms_) room.finished.store(NONE, std::memory_order_relaxed);
    // The walks of the crew's last start are no walks of this one (a rebuild or other bytes may
    // have come between).
    for (std::size_t i = 0; i < std::size_t{BATCHES} * BATCH; ++i) walks_[i].ready_position.store(0, std::memory_order_relaxed);
    model_at_.store(p + 1, std::memory_order_relaxed);
    worker_in_room_.fill(NONE);
    published_.store(0, std::memory_order_relaxed);
    next_claim_.store(0, std::memory_order_relaxed);
    pausing_.store(false, std::memory_order_relaxed);
    handed_out_ = 0;
    batch_ = NONE;
    active_ = true;
    starts_ += 1;
    // Everything above reaches each thread with the generation.
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
}

void WalkCrew::advance(HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p,
                       const std::uint8_t* upcoming, const std::uint8_t* upcoming_end,
                       StoredAhead& stored) {
    const std::uint64_t known = static_cast<std::uint64_t>(upcoming_end - upcoming);
    // Positions up to the window's last but one are stored ahead and walked, as by the model's
    // own look-ahead.
    const std::uint32_t window_limit = window.end() - 1;
    if (!active_) {
        if (known < MIN_KNOWN_AHEAD || p + 1 + MIN_KNOWN_AHEAD > window_limit) return;
        begin(window, tree, tops, p);
    }
    // Bytes ahead, BATCH or more at a time.
    constexpr std::uint32_t LEAD = (BATCHES + 1) * BATCH;
    if (stored.crew_end < p + 2 + LEAD - BATCH) {
        // Below `from` the window holds the bytes already: stored by the crew, by the model's own
        // look-ahead, or p and those before it.
        std::uint32_t from = stored.end;
        if (from < p + 1) from = p + 1;
        std::uint64_t to = std::uint64_t{p} + 1 + (known < LEAD ? known : LEAD);
        if (to > window_limit) to = window_limit;
        for (std::uint32_t q = from; q < to; ++q) window.buffer[q] = upcoming[q - (p + 1)];
        stored.set_crew_end(to > from ? static_cast<std::uint32_t>(to) : from);
    }
    // p is linked by its walk: the crew may read the byte after it only once it is stored.
    if (stored.crew_end <= p + 1) {
        pause(stored);
        return;
    }
    if (p >= first_) {
        const std::uint32_t batch = (p - first_) >> BATCH_BITS;
        if (batch != batch_) enter_batch(batch, stored);
    }
    if ((p & (MODEL_AT_EVERY - 1)) == 0) model_at_.store(p, std::memory_order_relaxed);
}

// The newest position is the first of `batch` the model's thread meets: it claims the batch if
// no crew thread has, and hands out those ahead whose bytes are stored and whose room is free.
void WalkCrew::enter_batch(std::uint32_t batch, StoredAhead& stored) {
    // Batches are entered one after the other from 0, one per BATCH positions.
    assert(batch == (batch_ == NONE ? 0 : batch_ + 1));
    batch_ = batch;
    // A held batch is left to a crew thread, which then holds behind, and so is every batch handed
    // out where every walk is to be delivered (seams for the tests).
    while ((holds_at(batch) || deliver_every_walk) && published_.load(std::memory_order_relaxed) > batch &&
           next_claim_.load(std::memory_order_acquire) <= batch)
        std::this_thread::yield();
    std::uint32_t next = next_claim_.load(std::memory_order_acquire);
    while (next <= batch &&
           !next_claim_.compare_exchange_weak(next, batch + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
    batch_mine_ = next <= batch;
    if (batch_mine_) {
        own_batches_ += 1;
        stored.crew_walks_from = StoredAhead::NONE;
    } else {
        worker_in_room_[batch % BATCHES] = batch;
        stored.crew_walks_from = first_ + batch * BATCH;
        if (deliver_every_walk) {
            // The crew's thread pauses only when this one pauses it: it finishes the batch.
            while (rooms_[batch % BATCHES].finished.load(std::memory_order_acquire) != batch) std::this_thread::yield();
        }
    }
    hand_out(stored.crew_end);
}

void WalkCrew::hand_out(std::uint32_t stored_end) {
    std::uint32_t next = handed_out_ > batch_ + 1 ? handed_out_ : batch_ + 1;
    const std::uint32_t limit = batch_ + BATCHES;
    for (; next < limit; ++next) {
        if (first_ + (next + 1) * BATCH > stored_end) break;
        // The batches before this one in its room are behind the model's thread, which knows
        // which of them a crew thread took: the last of those must be finished. (A later one
        // the model's thread took itself does not free the room of a thread still walking.)
        const std::uint32_t walked = worker_in_room_[next % BATCHES];
        if (walked == NONE) continue;
        const std::uint32_t finished = rooms_[next % BATCHES].finished.load(std::memory_order_acquire);
        // A room's finished number is of this start: NONE, or a batch handed out already.
        assert(finished == NONE || finished < handed_out_);
        if (finished != walked) break;
    }
    // In groups, so that threads that wait for work are woken seldom; at once where they are
    // about to run out of it.
    if (next <= handed_out_ || (next < handed_out_ + HAND_OUT_GROUP && handed_out_ > batch_ + HAND_OUT_GROUP))
        return;
    handed_out_ = next;
    published_.store(next, std::memory_order_seq_cst);
    // Only threads that went to sleep need waking (see claim); the others find the batches.
    if (sleepers_.load(std::memory_order_seq_cst) != 0) {
        signal_.fetch_add(1, std::memory_order_seq_cst);
        signal_.notify_all();
    }
}

const DeliveredWalk* WalkCrew::ready_walk(std::uint32_t p) {
    if (!active_ || p < first_ || batch_mine_) return nullptr;
    const std::uint32_t room = batch_ % BATCHES;
    const std::uint32_t index = (p - first_) & (BATCH - 1);
    const DeliveredWalk* const batch_walks = walks_.get() + std::size_t{room} * BATCH;
    // The walks were written on another core: fetch those of the next positions (in the next
    // batch too: a fetch is no read, and one of a walk being written is only wasted), and what
    // their finish reads of the tree, before they are needed.
    const std::uint32_t fetched = p - first_ + FETCH_WALKS_AHEAD;
    const char* const later_walk = reinterpret_cast<const char*>(
        walks_.get() + std::size_t{(fetched >> BATCH_BITS) % BATCHES} * BATCH + (fetched & (BATCH - 1)));
    __builtin_prefetch(later_walk);
    if (index + FETCH_TREE_AHEAD < BATCH) {
        // The link the finish stores, and the candidate it fires, of a walk that is ready.
        const DeliveredWalk& later = batch_walks[index + FETCH_TREE_AHEAD];
        if (later.ready_position.load(std::memory_order_acquire) == p + FETCH_TREE_AHEAD) {
            __builtin_prefetch(view_.links + 2 * std::size_t{later.walk.point.node}, 1);
            __builtin_prefetch(view_.buffer + later.walk.point.node + 1);
        }
    }
    const DeliveredWalk& delivered = batch_walks[index];
    if (delivered.ready_position.load(std::memory_order_acquire) != p) return nullptr;
    ++walks_delivered_;
    return &delivered;
}

const EarlyWalk* WalkCrew::take(std::uint32_t p, const DeliveredWalk& delivered, FiringLog& log,
                                bool predictions_distinct) const {
    if (predictions_distinct) {
        log.take_latest(delivered.latest.data(), delivered.distinct);
    } else {
        const std::size_t index = std::size_t{batch_ % BATCHES} * BATCH + ((p - first_) & (BATCH - 1));
        const CrewFirings& fired = fired_[index];
        std::memcpy(log.fired.data(), fired.data(), delivered.walk.count * sizeof fired[0]);
        log.count = delivered.walk.count;
    }
    log.best_match_length = delivered.walk.best_match_length;
    return &delivered.walk;
}

}  // namespace tovix
