# libFuzzer targets. libFuzzer comes with clang, so a fuzz target is compiled
# with clang (whatever the project's compiler; scripts/build.sh's sanitizer
# build is clang's too) from its own list of sources, under
# AddressSanitizer and UndefinedBehaviorSanitizer; clang's UBSan also traps
# float-to-integer overflow. Targets are built in the sanitizer build only,
# with BUILD_TESTING, and each runs for a bounded time as a test there.
# scripts/fuzz.sh runs every built target for longer.
#
#   navimbra_fuzz(NAME <name> SOURCES <files...> [SEEDS <folder>]
#                 [SECONDS <n>] [LINK <flags...>] [DEFINES <-Dx...>])
#
# The program is build/bin/<name>; new inputs go to a scratch corpus in the
# build tree, so the seeds stay as they are.
set(NAVIMBRA_FUZZ_OK FALSE)
if(SANITIZE AND BUILD_TESTING)
  find_program(NAVIMBRA_CLANGXX NAMES clang++ clang++-14)
  if(NAVIMBRA_CLANGXX)
    set(_probe ${CMAKE_BINARY_DIR}/fuzz_probe.cpp)
    file(WRITE ${_probe} "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(COMMAND ${NAVIMBRA_CLANGXX} -fsanitize=fuzzer,address,undefined ${_probe}
                            -o ${CMAKE_BINARY_DIR}/fuzz_probe
                    RESULT_VARIABLE _probe_rc OUTPUT_QUIET ERROR_QUIET)
    if(_probe_rc EQUAL 0)
      set(NAVIMBRA_FUZZ_OK TRUE)
    endif()
  endif()
  if(NOT NAVIMBRA_FUZZ_OK)
    message(WARNING "clang with libFuzzer not found: no fuzz target is built")
  endif()
endif()

function(navimbra_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS;SECONDS" "SOURCES;LINK;DEFINES" ${ARGN})
  if(NOT NAVIMBRA_FUZZ_OK)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  set(_bin ${CMAKE_BINARY_DIR}/bin/${F_NAME})
  set(_werror "")
  if(WARNINGS_AS_ERRORS)
    set(_werror -Werror)
  endif()
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*.h)
  list(FILTER _headers EXCLUDE REGEX "/build[^/]*/")
  add_custom_command(
    OUTPUT ${_bin}
    COMMAND ${NAVIMBRA_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined ${_werror}
            -fno-sanitize-recover=all -fno-omit-frame-pointer -I${CMAKE_SOURCE_DIR}
            ${F_DEFINES} ${F_SOURCES} ${F_LINK} -o ${_bin}
    DEPENDS ${F_SOURCES} ${_headers}
    COMMENT "Building the fuzz target ${F_NAME} with clang and libFuzzer"
    VERBATIM)
  add_custom_target(${F_NAME} ALL DEPENDS ${_bin})
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
  set(_seeds "")
  if(F_SEEDS)
    set(_seeds "'${F_SEEDS}'")
  endif()
  add_test(NAME ${F_NAME}
           COMMAND sh -c "rm -rf '${_corpus}' && mkdir -p '${_corpus}' && exec '${_bin}' -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${_corpus}' ${_seeds}")
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()
