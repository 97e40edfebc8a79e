#include "codec/usable_cpus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tovix {

namespace {

std::string read_text(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool contains(const std::vector<std::string_view>& items, std::string_view item) {
    for (std::string_view i : items)
        if (i == item) return true;
    return false;
}

// 0 stands for no limit on either side.
std::uint32_t tighter(std::uint32_t a, std::uint32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// The CPUs that `quota` microseconds of every `period` amount to, rounded up; 0 for none.
std::uint32_t cpus_of_quota(const std::string& quota, const std::string& period) {
    char* end = nullptr;
    const long long q = std::strtoll(quota.c_str(), &end, 10);
    if (end == quota.c_str()) return 0;  // "max", or nothing
    const long long p = std::strtoll(period.c_str(), &end, 10);
    if (end == period.c_str() || q <= 0 || p <= 0) return 0;
    const long long cpus = q / p + (q % p != 0 ? 1 : 0);
    return cpus > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(cpus);
}

// One group's own quota: cgroup v2 writes "QUOTA PERIOD" or "max PERIOD" into cpu.max, v1 the two
// numbers into files of their own (a quota of -1: none).
std::uint32_t group_quota_cpus(const std::string& group, bool version2) {
    if (version2) {
        const std::string text = read_text(group + "/cpu.max");
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos) return 0;
        return cpus_of_quota(text.substr(0, blank), text.substr(blank + 1));
    }
    return cpus_of_quota(read_text(group + "/cpu.cfs_quota_us"), read_text(group + "/cpu.cfs_period_us"));
}

// Where a hierarchy is mounted: the folder of the group `group_path` within it lies at
// `point` + (`group_path` less `root`).
struct HierarchyMount {
    std::string root;
    std::string point;
};

// The mount of the cgroup2 hierarchy, or of the v1 hierarchy that holds the cpu controller, from
// /proc/self/mountinfo: "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER".
bool find_mount(const std::string& mountinfo, bool version2, HierarchyMount& mount) {
    for (std::string_view line : split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 3 >= fields.size()) continue;
        const std::string_view type = fields[dash + 1];
        const bool wanted = version2 ? type == "cgroup2" : type == "cgroup" && contains(split(fields[dash + 3], ','), "cpu");
        if (!wanted) continue;
        mount.root = std::string(fields[3]);
        mount.point = std::string(fields[4]);
        return true;
    }
    return false;
}

// The tightest quota of a group and of every group above it up to the hierarchy's top.
std::uint32_t hierarchy_quota_cpus(const std::string& root, const HierarchyMount& mount, std::string_view group_path,
                                   bool version2) {
    if (mount.root != "/" && group_path.substr(0, mount.root.size()) == mount.root) group_path.remove_prefix(mount.root.size());
    const std::string top = root + mount.point;
    std::string group = top + std::string(group_path);
    while (group.size() > top.size() && group.back() == '/') group.pop_back();
    std::uint32_t cpus = 0;
    for (;;) {
        cpus = tighter(cpus, group_quota_cpus(group, version2));
        if (group.size() <= top.size()) return cpus;
        group.resize(group.rfind('/'));
        if (group.size() < top.size()) group = top;
    }
}

}  // namespace

std::uint32_t affinity_cpus() {
#if defined(__linux__)
    // The mask may be larger than a cpu_set_t on a machine with more than 1024 CPUs.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const int got = sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0) return static_cast<std::uint32_t>(count);
        if (error != EINVAL) return 0;
    }
#endif
    return 0;
}

std::uint32_t quota_cpus(const std::string& root) {
    const std::string groups = read_text(root + "/proc/self/cgroup");
    if (groups.empty()) return 0;
    const std::string mountinfo = read_text(root + "/proc/self/mountinfo");
    std::uint32_t cpus = 0;
    // Lines of "ID:CONTROLLERS:PATH": v2's has ID 0 and no controllers, v1's cpu controller may
    // share its hierarchy with others ("cpu,cpuacct").
    for (std::string_view line : split(groups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const bool version2 = line.substr(0, first) == "0" && controllers.empty();
        if (!version2 && !contains(split(controllers, ','), "cpu")) continue;
        HierarchyMount mount;
        if (!find_mount(mountinfo, version2, mount)) continue;
        cpus = tighter(cpus, hierarchy_quota_cpus(root, mount, line.substr(second + 1), version2));
    }
    return cpus;
}

std::uint32_t usable_cpus() {
    std::uint32_t cpus = affinity_cpus();
    if (cpus == 0) cpus = std::thread::hardware_concurrency();
    cpus = tighter(cpus, quota_cpus(""));
    return cpus == 0 ? 1 : cpus;
}

}  // namespace tovix
