// The processor query over CPUID and the EFLAGS ID flag.
#include "blend/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define PICTURE_X86 1
#endif

namespace picture {
namespace {

constexpr uint32_t kEflagsId = 0x200000;  // bit 21: writable only when CPUID exists
constexpr uint32_t kExtendedBase = 0x80000000;

bool RealIdFlagToggles() {
#if defined(__x86_64__)
    uint64_t before = 0, after = 0;
    // Read EFLAGS, write it back with ID inverted, read again, restore. The
    // stack pointer steps over the red zone first so the pushes cannot
    // overwrite locals the compiler keeps below it.
    __asm__ volatile(
        "subq $128, %%rsp\n\t"
        "pushfq\n\t"
        "popq %0\n\t"
        "movq %0, %%rcx\n\t"
        "xorq %2, %%rcx\n\t"
        "pushq %%rcx\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %1\n\t"
        "pushq %0\n\t"
        "popfq\n\t"
        "addq $128, %%rsp\n\t"
        : "=&r"(before), "=&r"(after)
        : "i"(kEflagsId)
        : "rcx", "cc");
    return ((before ^ after) & kEflagsId) != 0;
#elif defined(__i386__)
    uint32_t before = 0, after = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %%ecx\n\t"
        "xorl %2, %%ecx\n\t"
        "pushl %%ecx\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        : "i"(kEflagsId)
        : "ecx", "cc");
    return ((before ^ after) & kEflagsId) != 0;
#else
    return false;
#endif
}

void RealCpuid(uint32_t Leaf, uint32_t Regs[4]) {
#ifdef PICTURE_X86
    __cpuid(Leaf, Regs[0], Regs[1], Regs[2], Regs[3]);
#else
    Regs[0] = Regs[1] = Regs[2] = Regs[3] = 0;
    (void)Leaf;
#endif
}

const TCpuIdSource kRealSource{RealIdFlagToggles, RealCpuid};
const TCpuIdSource* g_source = &kRealSource;

uint32_t CpuidReg(uint32_t Leaf, int Index) {
    uint32_t regs[4] = {0, 0, 0, 0};
    g_source->Cpuid(Leaf, regs);
    return regs[Index];
}

bool CpuIdSupported() { return g_source->IdFlagToggles(); }
uint32_t CpuSignature() { return CpuidReg(1, 0); }
uint32_t CpuFeatureBits() { return CpuidReg(1, 3); }
bool CpuHasExtendedLeaves() { return CpuidReg(kExtendedBase, 0) > kExtendedBase; }
uint32_t CpuExtendedFeatureBits() { return CpuidReg(kExtendedBase + 1, 3); }

}  // namespace

bool HasInstructionSet(TCPUInstructionSet InstructionSet) {
    if (InstructionSet > ci3DNowExt) return false;
    if (!CpuIdSupported()) return false;
    const uint32_t family = (CpuSignature() >> 8) & 15;
    if (family < 5) return false;
    const uint32_t mask = CPUISChecks[InstructionSet];
    if (InstructionSet == ci3DNow || InstructionSet == ci3DNowExt) {
        if (!CpuHasExtendedLeaves()) return false;
        return (CpuExtendedFeatureBits() & mask) != 0;
    }
    return (CpuFeatureBits() & mask) != 0;
}

bool HasMMX() { return HasInstructionSet(ciMMX); }
bool HasSSE() { return HasInstructionSet(ciSSE); }
bool HasSSE2() { return HasInstructionSet(ciSSE2); }
bool Has3DNow() { return HasInstructionSet(ci3DNow); }
bool Has3DNowExt() { return HasInstructionSet(ci3DNowExt); }

bool HasAVX2() {
#ifdef PICTURE_X86
    // AVX2 needs the feature bit and an operating system that saves the
    // 256-bit registers; the compiler's runtime check asks both.
    if (g_source != &kRealSource) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool HasAVX512BW() {
#ifdef PICTURE_X86
    // The compiler's runtime check asks the feature bits and whether the
    // operating system saves the 512-bit and mask registers.
    if (g_source != &kRealSource) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

namespace {

// The size of the data cache of Level (0: the highest level there is).
size_t DataCacheBytes(unsigned Level) {
#ifdef PICTURE_X86
    // The cache descriptors of leaf 4 (Intel) and $8000001D (AMD) share one
    // layout: EAX bits 4..0 the type (0: no more caches, 2: instructions
    // only), bits 7..5 the level; size = ways * partitions * line * sets,
    // each field stored minus one.
    auto walk = [Level](uint32_t Leaf) -> size_t {
        size_t best = 0;
        unsigned best_level = 0;
        for (uint32_t sub = 0; sub < 16; ++sub) {
            unsigned a = 0, b = 0, c = 0, d = 0;
            __cpuid_count(Leaf, sub, a, b, c, d);
            const unsigned type = a & 31, level = (a >> 5) & 7;
            if (type == 0) break;
            if (type == 2 || (Level != 0 && level != Level)) continue;
            const size_t size = size_t((b >> 22) + 1) * (((b >> 12) & 0x3FF) + 1) * ((b & 0xFFF) + 1) * (size_t(c) + 1);
            if (level > best_level || (level == best_level && size > best)) {
                best = size;
                best_level = level;
            }
        }
        return best;
    };
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    const uint32_t max_leaf = a;
    // Vendor string "GenuineIntel": EBX "Genu".
    const bool intel = b == 0x756E6547;
    if (intel && max_leaf >= 4) {
        if (const size_t size = walk(4)) return size;
    }
    __cpuid(kExtendedBase, a, b, c, d);
    const uint32_t max_extended = a;
    if (max_extended >= kExtendedBase + 0x1D) {
        __cpuid(kExtendedBase + 1, a, b, c, d);
        if ((c >> 22) & 1) {  // topology extensions: leaf $8000001D is there
            if (const size_t size = walk(kExtendedBase + 0x1D)) return size;
        }
    }
    if (max_extended >= kExtendedBase + 6) {
        // EDX bits 31..18: the L3 in units of 512 KB; ECX bits 31..16: the L2 in KB.
        __cpuid(kExtendedBase + 6, a, b, c, d);
        const size_t l3 = size_t(d >> 18) * (size_t{512} << 10), l2 = size_t(c >> 16) << 10;
        if (Level == 2) return l2;
        if (Level == 0) return l3 != 0 ? l3 : l2;
        if (Level == 3) return l3;
    }
    if (!intel && max_leaf >= 4) return walk(4);
#else
    (void)Level;
#endif
    return 0;
}

}  // namespace

size_t LastLevelCacheBytes() { return DataCacheBytes(0); }
size_t SecondLevelCacheBytes() { return DataCacheBytes(2); }

bool HasAVX512VNNI() {
#ifdef PICTURE_X86
    if (g_source != &kRealSource) return false;
    __builtin_cpu_init();
    return HasAVX512BW() && __builtin_cpu_supports("avx512vnni");
#else
    return false;
#endif
}

void SetCpuIdSourceForTesting(const TCpuIdSource* Source) { g_source = Source ? Source : &kRealSource; }

}  // namespace picture
