#!/usr/bin/env bash
# Runs the whole test suite three ways:
#   1. every test of ./build (Release): engine, processor, bundles loaded as a host does,
#      look-and-feel, analyser, editor;
#   2. the same suite again, built into ./build-asan with AddressSanitizer and
#      UndefinedBehaviorSanitizer (the allocator-replacing real-time programs are left out there);
#   3. the thread stress test of state saving against the editor, built into ./build-tsan with
#      ThreadSanitizer.
# Builds whatever is out of date first.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo
echo "== The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer =="
# -O1 -g1: what the sanitizers need for useful reports, at a fraction of the compile time.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BENCHMARKS=OFF
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
cmake -S . -B build-asan -G Ninja "${sanitizer_flags[@]}" -DQM_SANITIZE=ON > /dev/null
cmake --build build-asan
# A small quarantine: AddressSanitizer otherwise keeps up to 256 MB of freed blocks resident, and
# the update-check tests bound the memory that a hostile server can make the host hold.
ASAN_OPTIONS="abort_on_error=1:quarantine_size_mb=16" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo
echo "== The thread stress test under ThreadSanitizer =="
cmake -S . -B build-tsan -G Ninja "${sanitizer_flags[@]}" -DQM_TSAN=ON > /dev/null
cmake --build build-tsan --target state_stress_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L stress --output-on-failure
