#include "app/overlay_data.h"

// The bytes of assets/overlay.dat, included by the assembler so the window
// definition travels inside the program rather than beside it.
#ifndef PHOTOSTAMP_OVERLAY_FILE
#error "PHOTOSTAMP_OVERLAY_FILE must name assets/overlay.dat"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".globl photostamp_overlay_begin\n"
    ".hidden photostamp_overlay_begin\n"
    ".globl photostamp_overlay_end\n"
    ".hidden photostamp_overlay_end\n"
    "photostamp_overlay_begin:\n"
    ".incbin \"" PHOTOSTAMP_OVERLAY_FILE "\"\n"
    "photostamp_overlay_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const uint8_t photostamp_overlay_begin[] __asm__("photostamp_overlay_begin");
extern "C" const uint8_t photostamp_overlay_end[] __asm__("photostamp_overlay_end");

namespace app {

const uint8_t* OverlayData() { return photostamp_overlay_begin; }
size_t OverlayDataSize() { return static_cast<size_t>(photostamp_overlay_end - photostamp_overlay_begin); }

}  // namespace app
