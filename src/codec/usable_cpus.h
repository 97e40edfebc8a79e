// usable_cpus - how many CPUs the process may run on, as nproc counts them: those of its affinity
// mask (taskset, cpusets), fewer when a CPU quota of its control group grants less time than that
// (a container's --cpus, systemd's CPUQuota).
#pragma once

#include <cstdint>
#include <string>

namespace tovix {

// The CPUs of the calling thread's affinity mask; 0 when it can't be read.
std::uint32_t affinity_cpus();

// The CPUs that the tightest CPU quota over the process's control group and the groups above it
// amounts to, its time over its period rounded up; 0 when no quota is set or none can be read.
// Both versions of control groups are read: cgroup v2's cpu.max and v1's cpu.cfs_quota_us with
// cpu.cfs_period_us. `root` is put before every path read ("" for this system's own; the tests
// lay out a tree of their own).
std::uint32_t quota_cpus(const std::string& root);

// The smaller of the two that is known, at least 1.
std::uint32_t usable_cpus();

}  // namespace tovix
