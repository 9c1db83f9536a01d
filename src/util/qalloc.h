// Zero-filled memory blocks. Every record of the song model, the images and the
// windows is taken from here and given back with qfree.
#pragma once
#include <cstddef>

void* qalloc(size_t size);
int qfree(void* block);

// Allocates a zero-filled record of type T (null when memory is exhausted).
template <typename T>
T* qalloc_record() { return static_cast<T*>(qalloc(sizeof(T))); }
