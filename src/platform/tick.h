#pragma once

// Milliseconds of a monotonic clock, wrapping at 2^32 like the Windows counter; differences are
// taken in unsigned arithmetic so the wrap does no harm.
unsigned GetTickCount();
