# Shared build rules of the zor modules.
#
# zor_library(NAME DIR... DEPS ...) builds a static library from the .cc files
# of the folder (tests, fuzz targets and main.cc left out).
# zor_tests(NAME DEPS ...) builds NAME_test from the folder's *_test.cc files
# and registers its GoogleTest cases with ctest; the macros ZOR_SOURCE_DIR_PATH
# and ZOR_BINARY_DIR_PATH (and the variable ZOR_SOURCE_DIR) say where the
# sources and the build are.
# zor_program(NAME DEPS ...) builds the program NAME from the folder's main.cc.

include(CheckCXXCompilerFlag)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # All text inside the programs is Shift-JIS (CP932): narrow literals written
  # in UTF-8 in the sources become CP932 bytes; u8"" literals stay UTF-8.
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=CP932)
  add_compile_definitions(ZOR_LITERALS_CP932=1)
endif()
# u8"" literals are plain char arrays holding UTF-8 (host-side text).
add_compile_options(-fno-char8_t -Wall -Wextra -Wno-unused-parameter)

if(ZOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZOR_BENCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # The benchmarks build at -O3, where GCC 12 takes std::string's inlined
  # replace (operator+ of a literal and a string) for overlapping copies: a
  # false -Wrestrict report on code that is sound.
  add_compile_options(-Wno-restrict)
endif()
if(ZOR_FUZZ)
  # Undefined behaviour stops the fuzzer like a crash (as in the sanitizer
  # build), so that a run that meets it is red.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The standard library's own functions get no coverage tracing (see the
  # file): every check stays, and fuzzers that search strings per byte run
  # up to twice as fast.
  add_compile_options(-fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/tests/fuzz/coverage-ignore.txt)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # clang has no CP932 execution charset: the launcher turns the narrow
    # literals into CP932 bytes, so that the fuzzers run the program's own
    # Shift-JIS texts (see tests/fuzz/cp932-cxx).
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/fuzz/cp932-cxx)
    add_compile_definitions(ZOR_LITERALS_CP932=1)
  endif()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# In fuzz and bench builds, test binaries (and, for fuzz builds, programs)
# are still defined, so that a folder's CMakeLists.txt may refer to them,
# but they are left out of the default build.
if(ZOR_FUZZ OR ZOR_BENCH)
  set(ZOR_TESTS_EXCLUDED EXCLUDE_FROM_ALL)
endif()
if(ZOR_FUZZ)
  set(ZOR_PROGRAMS_EXCLUDED EXCLUDE_FROM_ALL)
endif()

function(zor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench|/main)\\.cc$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZOR_ALL_LIBS ${name})
endfunction()

function(zor_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_test ${ZOR_TESTS_EXCLUDED} ${srcs})
  target_link_libraries(${name}_test PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  # Where the sources and the built programs are (the test environment can
  # carry only one variable through test discovery).
  target_compile_definitions(${name}_test PRIVATE ZOR_SOURCE_DIR_PATH="${PROJECT_SOURCE_DIR}"
                                                  ZOR_BINARY_DIR_PATH="${PROJECT_BINARY_DIR}")
  if(ZOR_TESTS_EXCLUDED)
    return()
  endif()
  gtest_discover_tests(${name}_test
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

function(zor_program name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ZOR_PROGRAMS_EXCLUDED} ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # All programs land in one folder, as they do in an installation, so that
  # a program finds the programs it starts beside itself.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
