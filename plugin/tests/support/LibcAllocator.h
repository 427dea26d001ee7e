#pragma once
// glibc's own allocator entry points. The programs and the preloaded library that count heap
// calls replace malloc and friends and forward to these.

#include <cstddef>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
