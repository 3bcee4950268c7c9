# Compiler settings shared by every target, and helpers to declare libraries,
# test executables and fuzz harnesses in one line each.

set(TW_WARNINGS -Wall -Wextra)
if(TW_WERROR)
  # gcc's flow analysis under the sanitizers reports uninitialised values inside
  # the standard library (std::regex, std::function) that are not there.
  list(APPEND TW_WARNINGS -Werror -Wno-maybe-uninitialized)
endif()

# Rounding rules of the raster code must hold bit for bit: no contraction into
# fused multiply-add, never fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(TW_SANITIZE OR TW_FUZZ)
  set(TW_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${TW_SAN_FLAGS})
  add_link_options(${TW_SAN_FLAGS})
endif()
if(TW_FUZZ)
  # Coverage guidance needs the libraries instrumented too, not only the harnesses.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# tw_add_library(name [DEPS ...]): a library from every .cpp of the current
# directory (and the subdirectories named in SUBDIRS).
function(tw_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS;PRIVATE_DEPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TW_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# tw_add_test_dir(name DEPS ... [SUBDIRS ...]): one GoogleTest executable from every *_test.cpp
# of the current directory (and the subdirectories named in SUBDIRS), registered test by test
# with CTest.
function(tw_add_test_dir name)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*_test.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${TW_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tw_testsupport GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TW_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# tw_add_screenshot_program(name SOURCES ... DEPS ...): a test program of windows that makes
# its own application, for the screenshot tests below.
function(tw_add_screenshot_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TW_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tw_testsupport GTest::gtest Qt6::Test)
endfunction()

# tw_add_screenshot_test(name PROGRAM target SCREEN WxH [ENV ...] [ARGS ...]): the program run
# under an Xvfb of its own with a screen of that size; these tests take turns. The PNGs stay
# in screenshots/ of the build folder.
function(tw_add_screenshot_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;SCREEN" "ENV;ARGS" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${TW_XVFB_RUN} -a -s "-screen 0 ${ARG_SCREEN}x24" $<TARGET_FILE:${ARG_PROGRAM}> ${ARG_ARGS})
  set(env QT_QPA_PLATFORM=xcb ${ARG_ENV} TW_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
          LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/screenshot/lsan.supp)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb ENVIRONMENT "${env}")
endfunction()

# tw_add_fuzzer(name SOURCE file DEPS ... [SEEDS dir-or-file ...]): a libFuzzer harness.
# With TW_FUZZ it links against libFuzzer; otherwise it is built with a small
# replay driver, and CTest replays its seeds (folders and files) under the sanitizers.
function(tw_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS;SEEDS" ${ARGN})
  set(exe fuzz_${name})
  if(TW_FUZZ)
    add_executable(${exe} ${ARG_SOURCE})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${exe} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
  endif()
  target_compile_options(${exe} PRIVATE ${TW_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${name})
  endif()
  add_test(NAME fuzz_replay_${name} COMMAND ${exe} ${ARG_SEEDS})
endfunction()

# tw_embed_bytes(target FILE symbol): compiles the bytes of FILE into target as
# `const std::uint8_t symbol[]` and `const std::size_t symbolSize` in namespace tw_embedded.
# The source is written at configure time, again whenever the file changes.
function(tw_embed_bytes target file symbol)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  get_filename_component(name ${file} NAME)
  file(CONFIGURE OUTPUT ${out} @ONLY CONTENT
"// Written by CMake from @name@: do not edit.
#include <cstddef>
#include <cstdint>
namespace tw_embedded {
extern const std::uint8_t @symbol@[] = {
@bytes@};
extern const std::size_t @symbol@Size = @size@;
}  // namespace tw_embedded
")
  target_sources(${target} PRIVATE ${out})
endfunction()
