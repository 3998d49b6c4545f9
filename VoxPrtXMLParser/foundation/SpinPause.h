// VoxPrtLXMLSpinPause: the processor's hint that the caller spins on a
// memory word another core will change.
#ifndef VOXPRT_FOUNDATION_SPIN_PAUSE_H
#define VOXPRT_FOUNDATION_SPIN_PAUSE_H

// Lets the other hardware thread of the core run and keeps the spinning
// read off the memory bus for a few dozen cycles; nothing on processors
// without such a hint.
inline void VoxPrtLXMLSpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield" ::: "memory");
#endif
}

#endif
