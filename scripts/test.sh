#!/usr/bin/env bash
# Runs the whole test suite: every test of ./build (engine, processor, bundles loaded as a
# host does, look-and-feel, analyser, editor), then the engine tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Builds whatever is out of date first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQM_ENGINE_ONLY=ON -DQM_SANITIZE=ON -DQM_BENCHMARKS=OFF > /dev/null
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
