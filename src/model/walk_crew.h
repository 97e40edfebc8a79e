// walk_crew - threads that take the early walks of the encoder's look-ahead far ahead of the
// model's own thread, which then mostly finishes walks and codes.
//
// An early walk is exact in any tree taken between two rebuilds (see walk_ahead): a link only
// ever changes from 0 to a new leaf, so a walk that follows only links already set, and stops
// before an empty one, is the beginning of the walk at the position's turn. A crew thread goes on
// node by node along a chain where the walk at its turn would jump it (see ChainCrossing), which
// only shortens the same walk. So other threads can take the walks, as far ahead as the bytes are
// known, and the file stays the same whatever they manage: a position whose walk is not ready at
// its turn is walked by the model's thread as it would be without a crew.
//
// What the threads share, and how:
//  - The window's bytes ahead of the newest position are stored by the model's thread before it
//    hands out the positions that read them, in batches of BATCH positions (a release store of
//    the count of batches handed out, read with acquire order by the crew). They are not written
//    again while the crew runs: the model's thread skips the store of a byte the crew stored, and
//    pauses the crew first where a byte comes that differs from the one stored ahead.
//  - Links: the model's thread stores each new one atomically with release order (see
//    ContextTree::store_new_link), after the bytes of the position it links; the crew loads them
//    with acquire order. The byte after a linked position, which a walk reads as its candidate,
//    is always stored before the position is linked: where it is not known yet (the end of what
//    the input has given so far, or the window's end) the crew is paused first.
//  - The tops of one and two bytes and what the part above a pair's top promotes, atomically
//    (see PrefixTops::walk_start); the four-byte tops' slots whole (see
//    PrefixTops::deep_top); the chain shortcuts not at all.
//  - Each batch's walks are written by the one thread that claimed it; the model's thread reads a
//    walk only after that thread's release store of the walk's position in its ready_position
//    word. A room in the ring is handed out again only once the model's thread has passed the batches
//    before in it and the last of them that a crew thread took is finished (so one thread at
//    most writes a room, and its finished number only goes up).
// Nothing on the per-byte path locks or waits: the model's thread takes a walk if it is ready when
// it comes to it, and walks itself otherwise; it claims a batch that no worker has claimed when it
// gets there. Only pausing the crew waits (for each thread to leave its batch): before a rebuild,
// where the bytes known ahead run out or turn out other than told, and at the end. Each shared
// field below says who writes it, who reads it and with which order.
//
// Tests: every walk the crew can take is delivered by it where a test asks (deliver_every_walk),
// so that the differential tests (model_differential_test.cpp: FastCrewAgainstPlain,
// FastToldOtherBytesAhead, the Threads cases of FastAgainstPlainOnLongChains and
// FastAgainstPlainOnCorpus), the golden files (GoldenFileOnCrew) and the model fuzzer check every
// kind of delivered walk against the plain model, and count the walks delivered;
// FastWithACrewThreadLeftBehind holds a thread behind the ring; the ThreadSanitizer workflow runs
// them; debug and sanitizer builds assert the protocol (batches entered in order, a byte skipped
// only where it is stored ahead, one thread at most in a room).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>

#include "model/context_tree.h"
#include "model/early_step.h"
#include "model/firing_log.h"
#include "model/history_window.h"
#include "model/prefix_tops.h"

namespace tovix {

// One early walk taken by the crew, with the last distinct candidates of its firings, latest first:
// while the predictions are distinct (from early in a run to its end, see firing_log) that is all
// the model's thread reads of it, one cache line that another core wrote. The whole log is kept
// apart, for predictions with equal entries.
struct alignas(64) DeliveredWalk {
    EarlyWalk walk;
    std::array<std::uint8_t, 3> latest{};
    std::uint8_t distinct = 0;  // entries of latest
    // The position whose walk the rest holds, stored with release order by the crew thread once
    // that walk has stopped; anything else while it walks, or where it took no walk. The model's
    // thread reads the rest only after it has read its own position here.
    std::atomic<std::uint32_t> ready_position{0};
};
static_assert(sizeof(DeliveredWalk) == 64, "a crew walk is one cache line");
using CrewFirings = std::array<std::uint16_t, EarlyWalk::CAPACITY>;

class WalkCrew {
public:
    static constexpr std::uint32_t NONE = ~0u;
    // Positions per batch: a thread claims them together.
    static constexpr std::uint32_t BATCH_BITS = 7;
    static constexpr std::uint32_t BATCH = 1u << BATCH_BITS;
    // Batches in the ring: the crew walks up to BATCHES * BATCH positions ahead.
    static constexpr std::uint32_t BATCHES = 64;
    // Batches handed out at a time, where the crew is ahead.
    static constexpr std::uint32_t HAND_OUT_GROUP = 8;
    // Walks a crew thread keeps in flight and steps in turn, so that their cache misses overlap.
    static constexpr std::uint32_t IN_FLIGHT = 16;
    // Looks for work a thread without any takes before it sleeps (see claim), a pause each:
    // about half a millisecond on a current x86-64, longer than the model's thread takes to
    // reach the next hand-out. (With a tenth of that, most hand-outs found a thread asleep.)
    static constexpr std::uint32_t IDLE_SPINS = 16384;
    // The crew starts where at least this many bytes are known ahead.
    static constexpr std::uint32_t MIN_KNOWN_AHEAD = 2 * BATCH;

    WalkCrew() = default;
    WalkCrew(const WalkCrew&) = delete;
    WalkCrew& operator=(const WalkCrew&) = delete;
    ~WalkCrew() { join(); }

    // A crew thread's stack: what a walk takes (the walks in flight and their chain crossings,
    // under 2 KiB, and the calls around them) many times over, so that a memory limit does not
    // cost threads (the system's default is 8 MiB each).
    static constexpr std::size_t STACK_BYTES = std::size_t{256} << 10;
    // The memory a crew of `workers` threads takes: the walks handed over and the threads' stacks.
    static std::uint64_t memory_for(std::uint32_t workers) {
        if (workers == 0) return 0;
        return std::uint64_t{BATCHES} * BATCH * (sizeof(DeliveredWalk) + sizeof(CrewFirings)) +
               std::uint64_t{workers} * STACK_BYTES;
    }

    // Starts up to `workers` threads beside the model's, idle until there is work. Fewer start
    // where the system refuses more or their memory can't be had (the model then walks more
    // itself). Called once, before the first update. The threads block every asynchronous
    // signal: a program's handlers (an interrupt that cleans up its output) run on its own
    // threads, never on the crew's.
    void start(std::uint32_t workers);
    // Stops and joins the threads.
    void join();

    // For tests: the model's thread leaves this batch (counted from each start) to a crew thread,
    // which holds there before it walks it, until the model's thread has passed two rounds of the
    // ring beyond it or the crew pauses, as a thread that the system leaves behind would. NONE:
    // none holds.
    std::uint32_t held_batch = NONE;
    // For tests: only in this start of the crew (counted from 1); NONE: in every start.
    std::uint32_t held_start = NONE;
    // For tests: the model's thread waits, at each batch it hands out, for a crew thread to claim
    // it and walk it whole, and the crew's threads walk every position but those of runs and
    // those from the root, however near the model's thread is: every walk that the crew can take
    // is then taken by it and delivered, whatever the scheduler does. (How far each walk gets
    // still depends on what the model's thread has linked when the crew's thread walks it.) Set
    // before start; not together with held_batch.
    bool deliver_every_walk = false;
    // Batches held at held_batch, and walks the model's thread took from the crew: for the tests.
    std::uint32_t holds() const { return holds_.load(std::memory_order_relaxed); }
    std::uint64_t walks_delivered() const { return walks_delivered_; }
    // Starts of the crew, and batches the model's thread claimed itself: for the tests.
    std::uint32_t starts() const { return starts_; }
    std::uint32_t own_batches() const { return own_batches_; }

    bool enabled() const { return !threads_.empty(); }
    bool active() const { return active_; }
    std::uint32_t workers() const { return static_cast<std::uint32_t>(threads_.size()); }

    // Every thread leaves its batch and waits; what they walked is discarded, and the crew's part
    // of `stored` with it. For a rebuild, or where the tree is about to change under the crew in a
    // way it can't follow.
    void pause(StoredAhead& stored);

    // p is the newest position, walked next; the input's next bytes are upcoming .. upcoming_end,
    // and `stored` says what the window holds of them already. Stores more bytes ahead, starts or
    // pauses the crew, claims p's batch where no thread has, hands out more, and moves the crew's
    // part of `stored` on.
    void advance(HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p,
                 const std::uint8_t* upcoming, const std::uint8_t* upcoming_end, StoredAhead& stored);

    // The walk a crew thread took for p, if it is finished, valid until the next advance; null
    // otherwise. Fetches the walks of the next positions on the way.
    const DeliveredWalk* ready_walk(std::uint32_t p);
    // Copies the firings of p's walk from ready_walk into `log` (just started; only the last
    // distinct ones where the predictions are distinct) and returns the walk.
    const EarlyWalk* take(std::uint32_t p, const DeliveredWalk& delivered, FiringLog& log, bool predictions_distinct) const;

private:
    // How far ahead the model's thread fetches the crew's walks, and what their finish reads.
    static constexpr std::uint32_t FETCH_WALKS_AHEAD = 12;
    static constexpr std::uint32_t FETCH_TREE_AHEAD = 6;
    // The model's thread tells where it is every MODEL_AT_EVERY positions; a crew thread leaves
    // the positions less than PASSED_MARGIN ahead of that. Not more often: every crew thread reads
    // the word for every walk it starts, so each store first takes the line back from their
    // caches (every 16 positions cost the model's thread 8 % where cores are far apart).
    static constexpr std::uint32_t MODEL_AT_EVERY = 128;
    static constexpr std::uint32_t PASSED_MARGIN = 2 * MODEL_AT_EVERY;

    struct alignas(64) Room {
        std::atomic<std::uint32_t> finished{NONE};  // the last batch walked whole in this room
    };

    static void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    // A crew thread, started while the crew's generation was `seen`.
    void work(std::uint32_t seen);
    static void* run_thread(void* crew);
    bool walk_batches();
    std::uint32_t claim();
    bool walk_batch(std::uint32_t batch);
    void begin(const HistoryWindow& window, const ContextTree& tree, const PrefixTops& tops, std::uint32_t p);
    void enter_batch(std::uint32_t batch, StoredAhead& stored);
    void hold_behind(std::uint32_t batch);
    bool holds_at(std::uint32_t batch) const {
        return batch == held_batch && (held_start == NONE || held_start == starts_);
    }
    void wait_until_all_wait() const;
    void free_walks();
    void hand_out(std::uint32_t stored_end);
    void pause_threads();

    // Written by the model's thread in start and join only, while no crew thread runs or after
    // they have started (pthread_create orders what came before it).
    std::vector<pthread_t> threads_;
    std::uint32_t start_generation_ = 0;  // the generation the threads started in
    // BATCHES * BATCH: each batch's walks in its room. A walk is written by the one crew thread
    // that claimed its batch and read by the model's thread after an acquire load of its
    // ready_position (see DeliveredWalk); begin clears every ready_position, relaxed, while every
    // crew thread waits (the generation's release store then orders it before their walks).
    std::unique_ptr<DeliveredWalk[]> walks_;
    // The firings of the walk in the same place: written and read as the walk is.
    std::unique_ptr<CrewFirings[]> fired_;

    // The model's thread's own state, on lines apart from what the crew reads (the lines above it
    // and below), so that storing it takes no line from another core. No crew thread reads it.
    alignas(64) bool active_ = false;
    std::uint32_t batch_ = NONE;        // the batch of the newest position
    bool batch_mine_ = false;           // claimed by the model's thread
    std::uint32_t handed_out_ = 0;      // batches handed out
    // Per room: the last batch a crew thread took there, as far as the model's thread has passed.
    std::array<std::uint32_t, BATCHES> worker_in_room_{};
    std::uint64_t walks_delivered_ = 0;
    std::uint32_t starts_ = 0;
    std::uint32_t own_batches_ = 0;

    // Written by the model's thread in begin while every crew thread waits; read by the crew's
    // threads after their acquire load of the generation that begin then stores with release.
    // Also starts_, and held_batch, held_start and deliver_every_walk (public, above), set before
    // start.
    alignas(64) std::uint32_t first_ = 0;  // the first position of batch 0
    TreeView view_{};
    const PrefixTops* tops_ = nullptr;

    // Shared, each on a line of its own where it is written often.
    // Batches below this are handed out. Written by the model's thread (hand_out, seq_cst, after
    // the window's bytes of those batches are stored; begin, relaxed, while the crew waits);
    // read by the crew's threads with acquire (claim) and seq_cst (before they sleep).
    alignas(64) std::atomic<std::uint32_t> published_{0};
    // Batches below this are claimed. Moved on by compare-exchange, acq_rel, by the crew's threads
    // (claim) and the model's thread (enter_batch); reset by begin, relaxed, while the crew waits.
    alignas(64) std::atomic<std::uint32_t> next_claim_{0};
    // About where the model's thread is: stored by it, relaxed, every MODEL_AT_EVERY positions;
    // read by the crew's threads, relaxed, for every walk they start (a crew thread takes no walk
    // for a position that the model's thread will surely have walked first; a stale value only
    // costs a walk nobody takes).
    alignas(64) std::atomic<std::uint32_t> model_at_{0};
    // Moves on when there is news for sleeping threads (a hand-out, a pause): moved by the model's
    // thread, seq_cst, and waited on by crew threads, which read it seq_cst before they look.
    alignas(64) std::atomic<std::uint32_t> signal_{0};
    // Crew threads asleep on the signal, or about to be: counted up seq_cst by each before its
    // last look, down relaxed after it wakes; read seq_cst by the model's thread after it
    // publishes (so that it either sees the sleeper or the sleeper sees its batches).
    alignas(64) std::atomic<std::uint32_t> sleepers_{0};
    // Set by the model's thread, seq_cst, to pause the crew, cleared by begin while the crew waits;
    // read relaxed by the crew's threads between walks and in claim.
    std::atomic<bool> pausing_{false};
#if !defined(NDEBUG)
    // Per room: crew threads walking a batch there (one at most, which walk_batches asserts).
    std::array<std::atomic<std::uint32_t>, BATCHES> walking_in_room_{};
#endif
    // Batches held at held_batch (tests only): counted by the crew's threads, read after join.
    std::atomic<std::uint32_t> holds_{0};
    // Set by join, relaxed, before the release store of the generation that wakes the threads to
    // quit; read by them after their acquire load of it.
    std::atomic<bool> quit_{false};
    // Moves on when the crew starts again (begin) or quits (join): stored by the model's thread
    // with release, waited on and read by the crew's threads with acquire.
    alignas(64) std::atomic<std::uint32_t> generation_{0};
    // Crew threads that wait for a generation: counted up acq_rel by each as it starts to wait,
    // read with acquire by the model's thread, which waits for all of them before it begins
    // (and so before it writes anything they read) and resets it then, relaxed.
    alignas(64) std::atomic<std::uint32_t> waiting_{0};
    // Per room, the last batch walked whole there: stored with release by the crew thread that
    // walked it, after its walks; read with acquire by the model's thread before it hands the
    // room out again (hand_out) and, delivering every walk, before it reads the batch's walks.
    std::array<Room, BATCHES> rooms_;
};

}  // namespace tovix
