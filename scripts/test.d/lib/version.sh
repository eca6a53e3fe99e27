# Sourced by the stages that run the Python checks outside CTest. use_build_version BUILD_DIR
# exports RAVLEN_VERSION, the version the checks expect, as that build's CMake cache holds it.
use_build_version() {
  RAVLEN_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
  [ -n "$RAVLEN_VERSION" ] || { echo "no project version in $1/CMakeCache.txt" >&2; return 1; }
  export RAVLEN_VERSION
}
