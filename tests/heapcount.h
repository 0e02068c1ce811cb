#pragma once
// A heap counter for the memory tests: a program that links tests/heapcount.cpp counts every block
// its own operator new hands out, so it is a test program of its own.
#include <functional>

// Heap bytes the calling thread holds at the most while `call` runs, above what it held before.
long long PeakHeapDuring(const std::function<void()>& call);
// Heap bytes the calling thread allocated while `call` ran and still holds after it.
long long HeapHeldAfter(const std::function<void()>& call);
