# gw_fuzz_target(NAME <name> SOURCE <target.cc> SECONDS <n>
#                [INSTRUMENT <sources under test>] LIBS <libraries>)
#
# One fuzz target, gw-fuzz-<name>, and the test fuzz.<name> that runs it for
# SECONDS over the corpus folder beside it. Three ways to build it:
# - with clang: a libFuzzer target (-fsanitize=fuzzer);
# - with g++ when clang's libFuzzer runtime is installed: the same libFuzzer,
#   guided by g++'s own coverage (-fsanitize-coverage=trace-pc,trace-cmp on
#   the target and the INSTRUMENT sources, which are compiled into it), fed to
#   libFuzzer by gcc_coverage.cc;
# - otherwise: replay_main.cc, which replays the corpus and then mutates it
#   for the given time.
# Configure with -DGW_FUZZ=ON, and -DGW_SANITIZE=ON to catch memory faults.

set(GW_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB GW_LIBFUZZER_RUNTIME /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  list(SORT GW_LIBFUZZER_RUNTIME ORDER DESCENDING)
  list(LENGTH GW_LIBFUZZER_RUNTIME GW_LIBFUZZER_FOUND)
  find_program(GW_OBJCOPY objcopy)
  if(GW_LIBFUZZER_FOUND GREATER 0 AND GW_OBJCOPY)
    list(GET GW_LIBFUZZER_RUNTIME 0 GW_LIBFUZZER_RUNTIME)
    # The runtime refuses trace-pc coverage in its own __sanitizer_cov_trace_pc;
    # a copy with that symbol weakened lets gcc_coverage.cc's take its place.
    set(GW_LIBFUZZER_GCC ${CMAKE_BINARY_DIR}/fuzz/libfuzzer-gcc.a)
    add_custom_command(OUTPUT ${GW_LIBFUZZER_GCC}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
      COMMAND ${GW_OBJCOPY} -W __sanitizer_cov_trace_pc ${GW_LIBFUZZER_RUNTIME} ${GW_LIBFUZZER_GCC}
      DEPENDS ${GW_LIBFUZZER_RUNTIME}
      COMMENT "libFuzzer runtime for g++ coverage")
    add_custom_target(gw-libfuzzer-gcc DEPENDS ${GW_LIBFUZZER_GCC})
  endif()
endif()

function(gw_fuzz_target)
  cmake_parse_arguments(F "" "NAME;SOURCE;SECONDS" "INSTRUMENT;LIBS" ${ARGN})
  set(target gw-fuzz-${F_NAME})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  # libFuzzer adds what it finds to its first corpus folder: one in the build
  # folder, so the seeds in the source tree stay as they are.
  set(found ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  file(MAKE_DIRECTORY ${found})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${target} ${F_SOURCE} ${F_INSTRUMENT})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set(args -max_total_time=${F_SECONDS} ${found} ${corpus})
  elseif(GW_LIBFUZZER_GCC)
    add_executable(${target} ${F_SOURCE} ${F_INSTRUMENT} ${GW_FUZZ_DIR}/gcc_coverage.cc)
    set_source_files_properties(${F_SOURCE} ${F_INSTRUMENT} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "-fsanitize-coverage=trace-pc,trace-cmp")
    add_dependencies(${target} gw-libfuzzer-gcc)
    target_link_libraries(${target} PRIVATE ${GW_LIBFUZZER_GCC})
    set(args -max_total_time=${F_SECONDS} ${found} ${corpus})
  else()
    add_executable(${target} ${F_SOURCE} ${F_INSTRUMENT} ${GW_FUZZ_DIR}/replay_main.cc)
    target_include_directories(${target} PRIVATE ${GW_FUZZ_DIR})
    set(args --seconds ${F_SECONDS} ${corpus})
  endif()
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  if(GW_TESTS)
    add_test(NAME fuzz.${F_NAME} COMMAND ${target} ${args})
  endif()
endfunction()
