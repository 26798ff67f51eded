// The one source of the object library that owns the test programs' precompiled
// header (tests/CMakeLists.txt); it holds no code.
