// Resource limits for the interpreter and what it starts (see ResourceLimits.h).
#include "support/confine/ResourceLimits.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>

namespace {

constexpr int ResourceOf[LimitKinds] = {RLIMIT_CPU, RLIMIT_FSIZE, RLIMIT_NPROC, RLIMIT_AS};
constexpr const char* EndedStart = "Program ended: ";
constexpr const char* NotStarted = "Program cannot start: ";

// What a limit's line says, and the signals that show a program ran into it.
struct LimitText {
    LimitKind Kind;
    const char* Ended;    // after "Program ended: "; null when no signal shows it
    const char* NoStart;  // after "Program cannot start: "; null when no start fails by it
    int Signals[3];       // 0 ends the list
};

constexpr LimitText LimitTexts[LimitKinds] = {
    {LimitKind::Cpu, "it used up its processor time", nullptr, {SIGXCPU, 0, 0}},
    {LimitKind::FileSize, "it wrote past the file size limit", nullptr, {SIGXFSZ, 0, 0}},
    {LimitKind::Processes, nullptr, "the account has as many processes as it may", {0, 0, 0}},
    // A program that ran out of address space mostly crashes, or aborts
    // when its allocator gives up.
    {LimitKind::AddressSpace,
     "it ran out of memory within its address-space limit",
     "its address-space limit is too small for it",
     {SIGSEGV, SIGABRT, SIGBUS}},
};

const LimitText& TextOf(LimitKind kind) { return LimitTexts[int(kind)]; }

// "5", "10M", "2G": a size as the operator would write it.
void FormatValue(LimitKind kind, unsigned long long value, char* out, std::size_t size)
{
    bool isSize = kind == LimitKind::FileSize || kind == LimitKind::AddressSpace;
    constexpr const char* Units[] = {"K", "M", "G"};
    const char* suffix = "";
    for (const char* unit : Units) {
        if (!isSize || value < 1024 || value % 1024 != 0) break;
        value /= 1024;
        suffix = unit;
    }
    std::snprintf(out, size, "%llu%s", value, suffix);
}

bool Say(const ResourceLimitsRecord& limits, int at, const char* start, const char* what, char* out, std::size_t size)
{
    char value[32];
    FormatValue(limits.Kind[at], limits.Given[at], value, sizeof value);
    std::snprintf(out, size, "%s%s (limit %s %s)", start, what, LimitName(limits.Kind[at]), value);
    return true;
}

bool EndedBySignal(const LimitText& text, int signal)
{
    for (int s : text.Signals)
        if (s != 0 && s == signal) return true;
    return false;
}

// Killed at the hard processor-time limit: SIGKILL after at least the soft
// limit's seconds of processor time.
bool KilledAtCpuLimit(const ResourceLimitsRecord& limits, int at, int signal, const rusage* usage)
{
    if (limits.Kind[at] != LimitKind::Cpu || signal != SIGKILL || usage == nullptr) return false;
    long long used = (long long)usage->ru_utime.tv_sec + usage->ru_stime.tv_sec;
    return used >= (long long)limits.Value[at].rlim_cur;
}

}  // namespace

void PrepareResourceLimits(const ConfineSettingsRecord& settings, ResourceLimitsRecord& limits)
{
    limits = ResourceLimitsRecord{};
    for (int kind = 0; kind < LimitKinds; ++kind) {
        if (!settings.LimitSet[kind]) continue;
        rlimit now{};
        if (getrlimit(ResourceOf[kind], &now) != 0) now.rlim_max = RLIM_INFINITY;
        rlim_t soft = rlim_t(settings.LimitValue[kind]);
        rlim_t hard = LimitKind(kind) == LimitKind::Cpu ? soft + 1 : soft;
        if (now.rlim_max != RLIM_INFINITY && hard > now.rlim_max) hard = now.rlim_max;
        if (soft > hard) soft = hard;
        int at = limits.Count++;
        limits.Resource[at] = ResourceOf[kind];
        limits.Kind[at] = LimitKind(kind);
        limits.Value[at] = rlimit{soft, hard};
        limits.Given[at] = settings.LimitValue[kind];
    }
}

int ApplyResourceLimits(const ResourceLimitsRecord& limits)
{
    for (int at = 0; at < limits.Count; ++at)
        if (setrlimit(limits.Resource[at], &limits.Value[at]) != 0) return errno != 0 ? errno : EINVAL;
    return 0;
}

bool ResourceLimitNotice(const ResourceLimitsRecord& limits, int waitStatus, const rusage* usage, char* out,
                         std::size_t size)
{
    if (!WIFSIGNALED(waitStatus)) return false;
    int signal = WTERMSIG(waitStatus);
    for (int at = 0; at < limits.Count; ++at) {
        const LimitText& text = TextOf(limits.Kind[at]);
        if (text.Ended == nullptr) continue;
        if (EndedBySignal(text, signal) || KilledAtCpuLimit(limits, at, signal, usage))
            return Say(limits, at, EndedStart, text.Ended, out, size);
    }
    return false;
}

bool ResourceLimitStartNotice(const ResourceLimitsRecord& limits, int error, char* out, std::size_t size)
{
    for (int at = 0; at < limits.Count; ++at) {
        const LimitText& text = TextOf(limits.Kind[at]);
        bool fits = (limits.Kind[at] == LimitKind::Processes && error == EAGAIN) ||
                    (limits.Kind[at] == LimitKind::AddressSpace && error == ENOMEM);
        if (fits && text.NoStart != nullptr) return Say(limits, at, NotStarted, text.NoStart, out, size);
    }
    return false;
}
