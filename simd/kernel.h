// The vector kernels of the searches and filters in simd/ come at up to
// three levels, named after the instructions a level needs; each kernel
// gives the same result as the others. A search or stream picks its level
// once, when it is prepared, and keeps it: every call then goes straight to
// that kernel, and tests run each level the machine has.
#pragma once

// Slowest first: byte loops that run anywhere, 16-byte vectors (SSSE3 on
// x86), 32-byte vectors (AVX2), 64-byte vectors with masks, gathers and
// byte permutes (AVX-512 F, BW, VL and VBMI). At each level a family runs
// the fastest kernel it has that the level allows (the text filters have
// no 32-byte one; the byte finder's 16-byte one is written in the
// compiler's portable vectors and serves the plain level too, and it has
// no 64-byte one: measured, it ran slower than the 32-byte one).
enum class simdkernel { plain, ssse3, avx2, avx512 };

// The fastest level up to most that this processor runs.
simdkernel pickkernel(simdkernel most = simdkernel::avx512);
