// The processor query: which instruction-set extensions this processor has.
// Every call asks the processor again (CPUID on x86; false elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>

namespace picture {

enum TCPUInstructionSet : uint8_t { ciMMX, ciSSE, ciSSE2, ci3DNow, ci3DNowExt };

// Feature mask per member: bits of EDX of CPUID leaf 1 for MMX/SSE/SSE2, of
// EDX of leaf $80000001 for 3DNow and its extensions.
inline constexpr uint32_t CPUISChecks[5] = {
    0x00800000,  // ciMMX      leaf 1, bit 23
    0x02000000,  // ciSSE      leaf 1, bit 25
    0x04000000,  // ciSSE2     leaf 1, bit 26
    0x80000000,  // ci3DNow    leaf $80000001, bit 31
    0x40000000,  // ci3DNowExt leaf $80000001, bit 30
};

bool HasInstructionSet(TCPUInstructionSet InstructionSet);
bool HasMMX();
bool HasSSE();
bool HasSSE2();
bool Has3DNow();
bool Has3DNowExt();

// Whether the processor and the operating system run 256-bit AVX2 code.
bool HasAVX2();
// Whether the processor and the operating system run 512-bit AVX-512 code
// with the byte and word instructions.
bool HasAVX512BW();
// Whether it also has the AVX-512 16-bit multiply-add-accumulate (VNNI).
bool HasAVX512VNNI();

// The size in bytes of the largest data cache one core reaches (the
// last-level cache, shared or not), from the processor's deterministic cache
// parameters (CPUID leaf 4 on Intel, $8000001D or $80000006 on AMD); 0 when
// the processor does not say.
size_t LastLevelCacheBytes();
// The same for the second-level cache (one core's own on current processors).
size_t SecondLevelCacheBytes();

// --- Test hook ----------------------------------------------------------------
// A stand-in processor: the query calls Cpuid(leaf, regs) with regs =
// {EAX, EBX, ECX, EDX} to fill, and asks IdFlagToggles for the EFLAGS test.
struct TCpuIdSource {
    bool (*IdFlagToggles)();
    void (*Cpuid)(uint32_t Leaf, uint32_t Regs[4]);
};
// Replaces the real processor for the query functions; nullptr restores it.
void SetCpuIdSourceForTesting(const TCpuIdSource* Source);

}  // namespace picture
