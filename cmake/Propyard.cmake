# Shared build settings and the helper that declares one module (one library target per module).

set(PROPYARD_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(PROPYARD_SANITIZE)
  # The sanitized test build is compile-bound on two cores: no optimisation, and line tables only
  # (enough for the sanitizers' stack traces).
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
  set(CMAKE_C_FLAGS_DEBUG "-g1")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -O0)
  add_link_options(-fsanitize=address,undefined)
endif()

# propyard_module(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Declares the static library propyard_<name>; every module sees the repository root as include root,
# so headers are included as "platform/engine.h", "sandbox/physics_gun/...".
function(propyard_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(propyard_${name} STATIC ${M_SOURCES})
  target_include_directories(propyard_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(propyard_${name} PRIVATE ${PROPYARD_WARNINGS})
  target_link_libraries(propyard_${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# propyard_test(<name> SOURCES ... DEPS ...) declares one GoogleTest executable whose tests ctest lists.
# Every test executable shares one precompiled header (GoogleTest and the engine interface), made by the
# first test declared (test_core). Tests see a user data folder of their own in the build tree
# (XDG_DATA_HOME), so nothing a test starts can reach the player's preference store.
function(propyard_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  if(TARGET test_core AND NOT name STREQUAL "core")
    target_precompile_headers(test_${name} REUSE_FROM test_core)
  else()
    target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> "${PROJECT_SOURCE_DIR}/platform/engine.h")
  endif()
  # GoogleTest's assertions expand to if/else: an assertion under an unbraced if is fine in tests.
  target_compile_options(test_${name} PRIVATE ${PROPYARD_WARNINGS} -Wno-dangling-else)
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} propyard_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "PROPYARD_DATA=${PROJECT_SOURCE_DIR}/data;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-user-data" LABELS "${T_LABELS}")
endfunction()
