// The CPUs that TOVIX_THREADS=0 and Options::threads = 0 count: those of the affinity mask, fewer
// under a control group's CPU quota (cgroup v2 and v1, on laid-out trees), as nproc counts them.
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codec/encoder.h"
#include "codec/usable_cpus.h"
#include "files_and_processes.h"

namespace tovix {
namespace {

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

struct Counted {
    bool masked = false;  // whether the mask could be set
    std::uint32_t affinity = 0, usable = 0, default_threads = 0;
};

// Counts in a thread of its own whose mask holds just `cpus`: the mask is the calling thread's,
// so the test's own threads keep theirs.
Counted counted_under_mask(const std::vector<int>& cpus) {
    Counted counted;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        counted = Counted{true, affinity_cpus(), usable_cpus(), threads_for(0)};
    }).join();
    return counted;
}

TEST(UsableCpus, CountTheAffinityMaskNotTheMachine) {
    const std::vector<int> allowed = allowed_cpus();
    ASSERT_FALSE(allowed.empty());
    const Counted one = counted_under_mask({allowed.back()});
    if (!one.masked) GTEST_SKIP() << "the affinity mask can't be set here";
    EXPECT_EQ(one.affinity, 1u);
    EXPECT_EQ(one.usable, 1u);
    EXPECT_EQ(one.default_threads, 1u);
    if (allowed.size() < 2) GTEST_SKIP() << "one CPU allowed";
    const Counted two = counted_under_mask({allowed[0], allowed[1]});
    ASSERT_TRUE(two.masked);
    EXPECT_EQ(two.affinity, 2u);
    const std::uint32_t quota = quota_cpus("");
    const std::uint32_t expected = quota != 0 && quota < 2 ? quota : 2;
    EXPECT_EQ(two.usable, expected);
    EXPECT_EQ(two.default_threads, expected);
    // Asked for a count, the encoder takes it whatever the mask.
    EXPECT_EQ(threads_for(5), 5u);
}

// A control group tree laid out under a folder: /proc/self/cgroup, /proc/self/mountinfo and the
// files of the groups.
struct CgroupCase {
    const char* what;
    const char* cgroup;
    const char* mountinfo;
    std::vector<std::pair<const char*, const char*>> files;  // path under the root, contents
    std::uint32_t cpus;
};

constexpr const char* V2_MOUNT = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
constexpr const char* V1_MOUNTS =
    "30 25 0:26 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "31 30 0:27 /docker/abc /sys/fs/cgroup/cpu,cpuacct rw master:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "32 30 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
    "33 30 0:29 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";

TEST(UsableCpus, CountACpuQuotaOfTheControlGroupOrOfOneAboveIt) {
    const CgroupCase cases[] = {
        {"v2, no quota", "0::/user/app\n", V2_MOUNT, {{"sys/fs/cgroup/user/app/cpu.max", "max 100000\n"}}, 0},
        {"v2, 1.5 CPUs round up", "0::/user/app\n", V2_MOUNT, {{"sys/fs/cgroup/user/app/cpu.max", "150000 100000\n"}}, 2},
        {"v2, a tighter quota above",
         "0::/user/app\n",
         V2_MOUNT,
         {{"sys/fs/cgroup/user/app/cpu.max", "400000 100000\n"}, {"sys/fs/cgroup/user/cpu.max", "50000 100000\n"}},
         1},
        {"v2, at the top", "0::/\n", V2_MOUNT, {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}}, 3},
        {"v1, the mount's root left out of the group's path",
         "4:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n0::/\n",
         V1_MOUNTS,
         {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/memory/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/memory/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, no quota",
         "3:cpu,cpuacct:/docker/abc\n0::/\n",
         V1_MOUNTS,
         {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0},
        {"no control groups", "", "", {}, 0},
        {"unreadable numbers", "0::/app\n", V2_MOUNT, {{"sys/fs/cgroup/app/cpu.max", "lots\n"}}, 0},
    };
    for (const CgroupCase& c : cases) {
        SCOPED_TRACE(c.what);
        tovix_test::ScratchDir dir;
        const auto put = [&](const std::string& path, const std::string& text) {
            std::filesystem::create_directories((dir.path() / path).parent_path());
            tovix_test::write_file(dir.path() / path, std::vector<std::uint8_t>(text.begin(), text.end()));
        };
        if (*c.cgroup != '\0') put("proc/self/cgroup", c.cgroup);
        if (*c.mountinfo != '\0') put("proc/self/mountinfo", c.mountinfo);
        for (const auto& [path, text] : c.files) put(path, text);
        EXPECT_EQ(quota_cpus(dir.path().string()), c.cpus);
    }
}

}  // namespace
}  // namespace tovix
