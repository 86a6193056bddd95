#!/usr/bin/env bash
# Checks the layout of every C++ and CMake file git knows, as CI does: clang-format with the
# root's .clang-format, cmake-lint with .cmake-format.py. Fixes nothing; `clang-format -i FILE`
# and `cmake-format -i FILE` do.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror
# clang-format must never see a CMake file (it once turned a path into a division).
git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' | xargs cmake-lint >/dev/null
echo "formatting ok"
