# Small helpers shared by the folders of the build.

# Every source file below a folder, recursively, picked up at configure time
# (CONFIGURE_DEPENDS re-globs when files are added).
function(v7_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Environment of the tests that add_test registers (the fuzz replays); the
# GoogleTest programs set the same defaults themselves (tests/TestEnvironment.cpp).
set(V7_TEST_ENV
  "SDL_VIDEODRIVER=dummy"
  "SDL_AUDIODRIVER=dummy"
  "V7NET_HEADLESS=1"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "V7NET_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "V7NET_BUILD_DIR=${CMAKE_BINARY_DIR}"
)
