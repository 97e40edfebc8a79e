// The context model as the codec sees it: the window each buffermode takes, predictions, rank
// context and rank lists after each update, over both the fast and the plain model; the rank and
// prediction steps on their own; and construction failing for want of memory.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "model/prediction_list.h"
#include "model/rank_table.h"
#include "model_test_support.h"
#include "test_environment.h"


namespace tovix {
namespace {

using tovix_test::window_length_of;
using tovix_test::write_position_of;

template <class Model>
class ContextModelTest : public ::testing::Test {
protected:
    std::unique_ptr<Model> model = std::make_unique<Model>();

    std::vector<std::uint8_t> list_in_use() const {
        return std::vector<std::uint8_t>(model->rank_list(), model->rank_list() + 256);
    }
};

using ModelKinds = ::testing::Types<ContextModel, PlainContextModel>;
class ModelKindNames {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, ContextModel> ? "Fast" : "Plain";
    }
};
TYPED_TEST_SUITE(ContextModelTest, ModelKinds, ModelKindNames);

std::vector<std::uint8_t> identity_list() {
    std::vector<std::uint8_t> list(256);
    for (std::uint32_t j = 0; j < 256; ++j) list[j] = static_cast<std::uint8_t>(j);
    return list;
}

// Buffermode b takes a window of 2^b MiB up to 256 MiB at -b8, and 455 MiB at -b9. The plain
// model primes its whole window, so it is set up only for the smaller ones; a mode whose model this
// address space can't hold, or that this host may not grant, is left out. (Where the window of buffermode 0 rebuilds, and how far
// each limitmode lets a walk compare, the context tree tests observe through the walks.)
TYPED_TEST(ContextModelTest, EachBuffermodeTakesItsWindowLength) {
    const std::uint8_t largest = std::is_same_v<TypeParam, ContextModel> ? 9 : 3;
    for (std::uint8_t buffermode = 0; buffermode <= largest; ++buffermode) {
        if (tovix_test::model_fit(buffermode) != tovix_test::ModelFit::fits) continue;
        if (buffermode >= 8 && !tovix_test::why_address_space_is_limited().empty()) continue;
        SCOPED_TRACE("buffermode " + std::to_string(buffermode));
        this->model = std::make_unique<TypeParam>();
        ASSERT_TRUE(this->model->init(buffermode, 7));
        EXPECT_EQ(window_length_of(*this->model), buffermode < 9 ? (1u << 20) << buffermode : 455u << 20);
    }
}

TYPED_TEST(ContextModelTest, StartsWithZeroPredictionsAndIdentityLists) {
    ASSERT_TRUE(this->model->init(0, 7));
    EXPECT_EQ(this->model->first(), 0u);
    EXPECT_EQ(this->model->second(), 0u);
    EXPECT_EQ(this->model->third(), 0u);
    EXPECT_EQ(this->model->rank_context(), 0u);
    EXPECT_EQ(write_position_of(*this->model), 257u);
    EXPECT_EQ(this->list_in_use(), identity_list());
    EXPECT_EQ(this->model->rank_of(0x61), 0x61u);
    EXPECT_EQ(this->model->symbol_at(200), 200);
}

// abracadabra byte by byte: the rank each byte has before its update and the state after it.
TYPED_TEST(ContextModelTest, AbracadabraAtLimitModeTwo) {
    struct Row {
        char byte;
        std::uint32_t rank, first, second, third, rank_context;
    };
    const Row rows[] = {
        {'a', 97, 0, 0, 0, 0},       {'b', 98, 0, 0, 0, 0},        {'r', 114, 0, 0, 0, 0},
        {'a', 48, 'b', 0, 0, 'b'},   {'c', 99, 'b', 0, 0, 0},      {'a', 24, 'c', 'b', 0, 'c'},
        {'d', 100, 'c', 'b', 0, 0},  {'a', 12, 'd', 'c', 'b', 'd'}, {'b', 98, 'r', 'd', 'c', 'r'},
        {'r', 114, 'a', 'r', 'd', 'a'}, {'a', 97, 'c', 'b', 'a', 'c'},
    };
    ASSERT_TRUE(this->model->init(0, 2));
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("byte #" + std::to_string(++n) + " '" + row.byte + "'");
        const auto byte = static_cast<std::uint8_t>(row.byte);
        EXPECT_EQ(this->model->rank_of(byte), row.rank);
        EXPECT_EQ(this->model->symbol_at(row.rank), byte);
        this->model->update(byte);
        EXPECT_EQ(this->model->first(), row.first);
        EXPECT_EQ(this->model->second(), row.second);
        EXPECT_EQ(this->model->third(), row.third);
        EXPECT_EQ(this->model->rank_context(), row.rank_context);
        EXPECT_EQ(this->model->longest_match_symbol(), row.rank_context);
    }
}

// The rank handed in by the caller is the one used; it is the same as the model's own here.
TYPED_TEST(ContextModelTest, UpdateWithTheCallersRankMatchesUpdateWithout) {
    auto other = std::make_unique<TypeParam>();
    ASSERT_TRUE(this->model->init(0, 2));
    ASSERT_TRUE(other->init(0, 2));
    for (const char c : std::string("abracadabra abracadabra")) {
        const auto byte = static_cast<std::uint8_t>(c);
        other->update(byte, other->rank_of(byte));
        this->model->update(byte);
        ASSERT_EQ(this->model->first(), other->first());
        ASSERT_EQ(this->model->rank_context(), other->rank_context());
        ASSERT_EQ(this->list_in_use(), std::vector<std::uint8_t>(other->rank_list(), other->rank_list() + 256));
    }
}

// 0x61 moves from rank 97 to 48 of list 0; nothing fires, so list 0 stays in use and its own
// symbol 0 goes from rank 0 to rank 16.
TYPED_TEST(ContextModelTest, FirstUpdateWith0x61ReordersListZero) {
    ASSERT_TRUE(this->model->init(0, 7));
    this->model->update(0x61);
    std::vector<std::uint8_t> expected;
    for (int s = 1; s <= 16; ++s) expected.push_back(static_cast<std::uint8_t>(s));
    expected.push_back(0);
    for (int s = 17; s <= 47; ++s) expected.push_back(static_cast<std::uint8_t>(s));
    expected.push_back(0x61);
    for (int s = 48; s <= 255; ++s)
        if (s != 0x61) expected.push_back(static_cast<std::uint8_t>(s));
    EXPECT_EQ(this->model->rank_context(), 0u);
    EXPECT_EQ(this->list_in_use(), expected);
    EXPECT_EQ(this->model->first(), 0u);
    EXPECT_EQ(this->model->second(), 0u);
    EXPECT_EQ(this->model->third(), 0u);
}

// A first byte 1 agrees with the root, whose candidate is that byte: 1 becomes the first
// prediction and the rank context, and list 1 moves its own symbol from rank 1 to rank 16.
TYPED_TEST(ContextModelTest, FirstUpdateWithOneSelectsListOne) {
    ASSERT_TRUE(this->model->init(0, 7));
    this->model->update(0x01);
    EXPECT_EQ(this->model->first(), 1u);
    EXPECT_EQ(this->model->second(), 0u);
    EXPECT_EQ(this->model->third(), 0u);
    EXPECT_EQ(this->model->rank_context(), 1u);
    std::vector<std::uint8_t> expected = identity_list();
    expected.erase(expected.begin() + 1);
    expected.insert(expected.begin() + 16, 1);
    EXPECT_EQ(this->list_in_use(), expected);
}

// Two equal bytes: the second's walk agrees with the first's position, whose candidate is the
// byte itself, so the byte's own list comes into use and its own symbol is demoted there: from
// rank 15 it trades places with rank 16, from rank 16 on it stays.
TYPED_TEST(ContextModelTest, OwnSymbolIsDemotedFromRankFifteenButNotFromSixteen) {
    for (const std::uint8_t byte : {std::uint8_t{15}, std::uint8_t{16}, std::uint8_t{200}}) {
        SCOPED_TRACE("byte " + std::to_string(byte));
        auto fresh = std::make_unique<TypeParam>();
        ASSERT_TRUE(fresh->init(0, 7));
        fresh->update(byte);
        fresh->update(byte);
        ASSERT_EQ(fresh->rank_context(), byte);
        std::vector<std::uint8_t> expected = identity_list();
        if (byte == 15) std::swap(expected[15], expected[16]);
        EXPECT_EQ(std::vector<std::uint8_t>(fresh->rank_list(), fresh->rank_list() + 256), expected);
    }
}

TEST(PredictionList, PromoteTestsSecondThenThirdThenFirst) {
    struct Case {
        std::array<std::uint32_t, 3> before;
        std::uint32_t offered;
        std::array<std::uint32_t, 3> after;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, {0, 0, 0}},  // step 1 with all equal: nothing changes
        {{5, 9, 5}, 5, {5, 5, 9}},  // first = third: step 2 rotates
        {{1, 2, 3}, 2, {2, 1, 3}},  {{1, 2, 3}, 3, {3, 1, 2}}, {{1, 2, 3}, 1, {1, 2, 3}},
        {{1, 2, 3}, 4, {4, 1, 2}},  {{1, 1, 2}, 1, {1, 1, 2}}, {{1, 2, 2}, 2, {2, 1, 2}},
        {{7, 7, 7}, 7, {7, 7, 7}},  {{0, 0, 0}, 9, {9, 0, 0}},
    };
    for (const Case& c : cases) {
        PredictionList list{c.before[0], c.before[1], c.before[2]};
        list.promote(c.offered);
        EXPECT_EQ((std::array<std::uint32_t, 3>{list.first, list.second, list.third}), c.after)
            << "before " << c.before[0] << "," << c.before[1] << "," << c.before[2] << " offered " << c.offered;
    }
}

// The fast model promotes at most twice per node; a node that fires at many lengths must leave
// the same predictions as promoting once per length. From first = third = x, a node with
// candidate x that agrees in several bytes: the first offer rotates (x, x, y), later ones keep it.
TEST(PredictionList, RepeatedOffersSettleAfterTwo) {
    PredictionList list{5, 9, 5};
    list.promote(5);
    list.promote(5);
    EXPECT_EQ((std::array<std::uint32_t, 3>{list.first, list.second, list.third}),
              (std::array<std::uint32_t, 3>{5, 5, 9}));
    for (int i = 0; i < 5; ++i) list.promote(5);
    EXPECT_EQ((std::array<std::uint32_t, 3>{list.first, list.second, list.third}),
              (std::array<std::uint32_t, 3>{5, 5, 9}));
}

TEST(RankTable, HalveRankMovesTheSymbolToHalfItsRank) {
    struct Case {
        std::uint32_t rank;
        std::vector<std::uint8_t> front;  // ranks 0.. after the step
    };
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7}}, {1, {1, 0, 2, 3, 4, 5, 6, 7}}, {2, {0, 2, 1, 3, 4, 5, 6, 7}},
        {3, {0, 3, 1, 2, 4, 5, 6, 7}}, {5, {0, 1, 5, 2, 3, 4, 6, 7}}, {6, {0, 1, 2, 6, 3, 4, 5, 7}},
    };
    for (const Case& c : cases) {
        auto table = std::make_unique<RankTable>();
        table->reset();
        table->halve_rank(3, c.rank);
        EXPECT_EQ(std::vector<std::uint8_t>(table->list(3), table->list(3) + 8), c.front) << "rank " << c.rank;
        EXPECT_EQ(std::vector<std::uint8_t>(table->list(2), table->list(2) + 256), identity_list());
    }
    auto table = std::make_unique<RankTable>();
    table->reset();
    table->halve_rank(0, 255);
    std::vector<std::uint8_t> expected = identity_list();
    expected.pop_back();
    expected.insert(expected.begin() + 127, 255);
    EXPECT_EQ(std::vector<std::uint8_t>(table->list(0), table->list(0) + 256), expected);
}

TEST(RankTable, DemoteOwnSymbolLooksAtRanksZeroToFifteen) {
    struct Case {
        std::uint32_t context;  // its own symbol stands at this rank in the identity list
        std::vector<std::uint8_t> front;  // ranks 0..17 after the step
    };
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 17}},
        {7, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 7, 17}},
        {15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 15, 17}},
        {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        auto table = std::make_unique<RankTable>();
        table->reset();
        table->demote_own_symbol(c.context);
        EXPECT_EQ(std::vector<std::uint8_t>(table->list(c.context), table->list(c.context) + 18), c.front)
            << "context " << c.context;
    }
    // The own symbol is found wherever it stands in ranks 0..15; symbols after rank 16 keep
    // their places.
    auto table = std::make_unique<RankTable>();
    table->reset();
    table->halve_rank(5, 200);  // 200 to rank 100; 5 stays at rank 5
    table->halve_rank(5, 5);    // 5 to rank 2
    table->demote_own_symbol(5);
    EXPECT_EQ(table->symbol_at(5, 16), 5);
    EXPECT_EQ(table->rank_of(5, 200), 100u);
}

// The walks learn the top of the four bytes their suffixes start with: the oldest node of those
// bytes, found again by each later suffix that starts with them.
TEST(PrefixTops, WalksFindTheTopOfTheirFourBytes) {
    auto model = std::make_unique<ContextModel>();
    ASSERT_TRUE(model->init_with_window(1u << 16, 8));
    const std::string phrase = "one two three four five six seven eight nine ten ";
    std::string text;
    for (int i = 0; i < 100; ++i) text += phrase.substr(0, phrase.size() - static_cast<std::size_t>(i % 7));
    for (const char c : text) model->update(static_cast<std::uint8_t>(c));
    const std::uint8_t* buffer = ModelInternals::window(*model).buffer;
    const std::uint32_t newest = write_position_of(*model) - 1;
    std::uint32_t found = 0;
    for (std::uint32_t p = newest - 200; p <= newest; ++p) {
        const std::uint32_t key = PrefixTops::deep_of(buffer, p);
        std::uint32_t oldest = WINDOW_ORIGIN;
        while (PrefixTops::deep_of(buffer, oldest) != key) ++oldest;
        const DeepTop deep = ModelInternals::prefix_tops(*model).deep_top(buffer, p, ModelInternals::tree(*model).compare_length);
        if (deep.top == 0) continue;
        EXPECT_EQ(deep.top, oldest) << "position " << p;
        found += 1;
    }
    EXPECT_GT(found, 150u);  // most of these prefixes were learned
}

// ---- the walk crew's threads ----------------------------------------------------------------

// The threads of this process, each with whether its mask blocks SIGINT, SIGTERM and SIGHUP.
std::map<std::string, bool> threads_and_whether_they_block_interrupts() {
    std::map<std::string, bool> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const std::uint64_t blocked = std::stoull(line.substr(7), nullptr, 16);
            const std::uint64_t interrupts = 1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1) | 1ull << (SIGHUP - 1);
            threads[task.path().filename().string()] = (blocked & interrupts) == interrupts;
        }
    }
    return threads;
}

// A program's handler for an interrupt (one that cleans up its output) must run on a thread of
// its own, never on one of the crew's, which block the asynchronous signals; the thread that
// starts them keeps its mask.
TEST(WalkCrew, ItsThreadsBlockTheSignalsAProgramHandles) {
    if (tovix_test::UNDER_EMULATOR) GTEST_SKIP() << tovix_test::EMULATOR_SKIP;
    // This thread takes the three, as a program that handles them does.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
    sigset_t saved;
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &interrupts, &saved), 0);
    const std::map<std::string, bool> before = threads_and_whether_they_block_interrupts();
    auto model = std::make_unique<ContextModel>();
    ASSERT_TRUE(model->init_with_window(1u << 16, 8));
    model->use_threads(5);
    EXPECT_EQ(ModelInternals::crew(*model).workers(), 4u);
    // Every thread started since blocks them (a sanitizer's own thread may be among them).
    std::uint32_t started = 0;
    for (const auto& [thread, blocks] : threads_and_whether_they_block_interrupts()) {
        if (before.count(thread) != 0) continue;
        started += 1;
        EXPECT_TRUE(blocks) << "thread " << thread;
    }
    EXPECT_GE(started, ModelInternals::crew(*model).workers());
    sigset_t after;
    EXPECT_EQ(pthread_sigmask(SIG_SETMASK, &saved, &after), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(sigismember(&after, signal), 0);
}

// Under an address-space limit a little above what the model and its crew take, every crew thread
// starts: the threads' stacks are small (with the system's default of 8 MiB each, 7 threads
// would need 56 MiB).
TEST(WalkCrew, EveryThreadStartsUnderAMemoryLimitJustAboveTheRun) {
    if (const std::string why = tovix_test::why_address_space_caps_do_not_hold(); !why.empty()) GTEST_SKIP() << why;
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limits do not hold under the thread sanitizer";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto model = std::make_unique<ContextModel>();
        if (!model->init_with_window(1u << 20, 8)) _exit(100);
        std::uint64_t address_space = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) address_space = std::stoull(line.substr(7)) << 10;
        const rlimit limit{address_space + ContextModel::threads_memory_for(8) + (std::uint64_t{8} << 20),
                           address_space + ContextModel::threads_memory_for(8) + (std::uint64_t{8} << 20)};
        if (address_space == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(101);
        model->use_threads(8);
        _exit(static_cast<int>(ModelInternals::crew(*model).workers()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Before the first rebuild no prefix is avoided: the walk of every newest byte starts at the oldest
// node of that byte, 0x00 included (an empty avoided range once made every walk whose newest byte
// is 0x00 start at the root, which is exact but hides the tops from the walks of such bytes).
TEST(PrefixTops, EveryFirstByteStartsAtItsTopUntilARebuild) {
    auto model = std::make_unique<ContextModel>();
    ASSERT_TRUE(model->init_with_window(1u << 16, 8));
    for (int round = 0; round < 3; ++round)
        for (std::uint32_t b = 0; b < 256; ++b) model->update(static_cast<std::uint8_t>(b * 7 + round));
    const PrefixTops& tops = ModelInternals::prefix_tops(*model);
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        const std::uint32_t top = tops.tops[PrefixTops::PREFIXES + byte];
        ASSERT_NE(top, 0u) << "byte " << byte;
        for (const std::uint32_t before : {0u, 0x41u, 0xFFu})
            EXPECT_EQ(tops.walk_start(byte << 8 | before).node, top) << "byte " << byte << " after " << before;
    }
}

// Lists scrambled by many rank steps: rank_of finds every symbol where a plain search of the list
// does, and demote_own_symbol finds the own symbol wherever in ranks 0..15 it stands, whatever
// bytes stand beside it (zero, 0x80, 0xFF and their neighbours test the word-wise search).
TEST(RankTable, SearchesFindWhatAPlainSearchFinds) {
    auto table = std::make_unique<RankTable>();
    table->reset();
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int step = 0; step < 200000; ++step) {
        const std::uint32_t context = next() & 0xFF;
        const std::uint32_t rank = next() % 3 == 0 ? next() & 0xFF : next() & 0x1F;
        table->halve_rank(context, rank);
    }
    for (std::uint32_t context = 0; context < 256; ++context) {
        const std::uint8_t* list = table->list(context);
        for (std::uint32_t symbol = 0; symbol < 256; ++symbol) {
            const auto at = static_cast<std::uint32_t>(std::find(list, list + 256, symbol) - list);
            ASSERT_EQ(table->rank_of(context, static_cast<std::uint8_t>(symbol)), at)
                << "context " << context << " symbol " << symbol;
        }
    }
    for (std::uint32_t context = 0; context < 256; ++context) {
        std::vector<std::uint8_t> expected(table->list(context), table->list(context) + 256);
        const auto own = std::find(expected.begin(), expected.begin() + 16, context);
        if (own != expected.begin() + 16) {
            expected.erase(own);
            expected.insert(expected.begin() + 16, static_cast<std::uint8_t>(context));
        }
        table->demote_own_symbol(context);
        ASSERT_EQ(std::vector<std::uint8_t>(table->list(context), table->list(context) + 256), expected)
            << "context " << context;
    }
}

// Runs init in a child process whose address space is capped; returns 1 if init succeeded, 0
// if it returned false, and something else if the child failed otherwise.
template <class Model>
int init_with_address_space_limit(std::uint8_t buffermode, std::uint8_t limitmode, rlim_t limit) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
        Model* model = new (std::nothrow) Model;
        if (model == nullptr) _exit(4);
        _exit(model->init(buffermode, limitmode) ? 1 : 0);
    }
    if (child < 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Whether a process's own cap on its address space binds it: an emulator such as qemu-user takes
// the call but keeps the cap off, since its own memory would count against it.
bool address_space_cap_binds(rlim_t limit) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
        const void* block = mmap(nullptr, 2 * limit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _exit(block == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// buffermode 9 needs just under 4 GiB; with a 1 GiB address space init must say no rather than
// crash, while buffermode 0 (about 9 MB) still fits.
TYPED_TEST(ContextModelTest, InitFailsWhenMemoryCannotBeHad) {
    if (tovix_test::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "the address sanitizer reserves more address space than the cap";
    constexpr rlim_t one_gib = rlim_t{1} << 30;
    if (!address_space_cap_binds(one_gib)) GTEST_SKIP() << "a cap on the address space does not bind here (an emulator?)";
    EXPECT_EQ(init_with_address_space_limit<TypeParam>(9, 9, one_gib), 0);
    EXPECT_EQ(init_with_address_space_limit<TypeParam>(0, 7, one_gib), 1);
}

}  // namespace
}  // namespace tovix
