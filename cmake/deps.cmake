# Third-party libraries, all from Debian packages (see scripts/bootstrap).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)

# Libraries are linked from their static archives where Debian ships them:
# then `mivo` can be one static executable, which starts several times faster
# than one that loads and relocates shared libraries (see cmd/mivo).
# toml++ ships no archive, so its compiled part is built here.
add_library(mivo_dep_tomlplusplus STATIC ${CMAKE_CURRENT_LIST_DIR}/tomlplusplus.cpp)
target_compile_definitions(mivo_dep_tomlplusplus PUBLIC TOML_HEADER_ONLY=0)
# Known defects of toml++ 3.3 on malformed keys, kept out of the sanitized
# build so that it tests our code: a debug assertion in parse_key stops on
# input the parser then reports as an error (so its parser is built without
# assertions in every build type), and its generated Unicode table
# (is_non_ascii_horizontal_whitespace) reaches an "unreachable" point for
# characters such as U+00E9 while recording a bare key.
target_compile_definitions(mivo_dep_tomlplusplus PRIVATE NDEBUG)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  target_compile_options(mivo_dep_tomlplusplus PRIVATE -fno-sanitize=unreachable)
endif()
add_library(tomlplusplus::tomlplusplus ALIAS mivo_dep_tomlplusplus)

find_library(MIVO_RE2_ARCHIVE NAMES libre2.a)
find_library(MIVO_UTF8PROC_ARCHIVE NAMES libutf8proc.a)
find_library(MIVO_ICUUC_ARCHIVE NAMES libicuuc.a)
find_library(MIVO_ICUDATA_ARCHIVE NAMES libicudata.a)
add_library(mivo_dep_re2 INTERFACE)
add_library(mivo_dep_utf8proc INTERFACE)
add_library(mivo_dep_icuuc INTERFACE)
if(MIVO_RE2_ARCHIVE AND MIVO_UTF8PROC_ARCHIVE AND MIVO_ICUUC_ARCHIVE AND MIVO_ICUDATA_ARCHIVE)
  target_link_libraries(mivo_dep_re2 INTERFACE ${MIVO_RE2_ARCHIVE} Threads::Threads)
  target_link_libraries(mivo_dep_utf8proc INTERFACE ${MIVO_UTF8PROC_ARCHIVE})
  target_link_libraries(mivo_dep_icuuc INTERFACE ${MIVO_ICUUC_ARCHIVE} ${MIVO_ICUDATA_ARCHIVE} ${CMAKE_DL_LIBS} m)
else()
  target_link_libraries(mivo_dep_re2 INTERFACE PkgConfig::RE2)
  target_link_libraries(mivo_dep_utf8proc INTERFACE PkgConfig::UTF8PROC)
  target_link_libraries(mivo_dep_icuuc INTERFACE PkgConfig::ICU_UC)
endif()
# FreeType (with the PNG and Brotli decoders it was built with), libpng and
# zlib the same way.
find_library(MIVO_FREETYPE_ARCHIVE NAMES libfreetype.a)
find_library(MIVO_PNG_ARCHIVE NAMES libpng16.a libpng.a)
find_library(MIVO_ZLIB_ARCHIVE NAMES libz.a)
find_library(MIVO_BROTLIDEC_ARCHIVE NAMES libbrotlidec.a)
find_library(MIVO_BROTLICOMMON_ARCHIVE NAMES libbrotlicommon.a)
# Imported archives, so that CMake orders each after the archives that need it.
function(mivo_dep_archive name archive)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${archive} INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
if(MIVO_ZLIB_ARCHIVE)
  mivo_dep_archive(mivo_dep_zlib ${MIVO_ZLIB_ARCHIVE})
  target_include_directories(mivo_dep_zlib INTERFACE ${ZLIB_INCLUDE_DIRS})
else()
  add_library(mivo_dep_zlib INTERFACE)
  target_link_libraries(mivo_dep_zlib INTERFACE ZLIB::ZLIB)
endif()
if(MIVO_PNG_ARCHIVE AND MIVO_ZLIB_ARCHIVE)
  mivo_dep_archive(mivo_dep_png ${MIVO_PNG_ARCHIVE} mivo_dep_zlib m)
  target_include_directories(mivo_dep_png INTERFACE ${PNG_INCLUDE_DIRS})
else()
  add_library(mivo_dep_png INTERFACE)
  target_link_libraries(mivo_dep_png INTERFACE PNG::PNG)
endif()
if(MIVO_FREETYPE_ARCHIVE AND MIVO_PNG_ARCHIVE AND MIVO_ZLIB_ARCHIVE AND MIVO_BROTLIDEC_ARCHIVE
   AND MIVO_BROTLICOMMON_ARCHIVE)
  mivo_dep_archive(mivo_dep_brotlicommon ${MIVO_BROTLICOMMON_ARCHIVE})
  mivo_dep_archive(mivo_dep_brotlidec ${MIVO_BROTLIDEC_ARCHIVE} mivo_dep_brotlicommon)
  mivo_dep_archive(mivo_dep_freetype ${MIVO_FREETYPE_ARCHIVE} mivo_dep_png mivo_dep_brotlidec mivo_dep_zlib m)
  target_include_directories(mivo_dep_freetype INTERFACE ${FREETYPE_INCLUDE_DIRS})
else()
  add_library(mivo_dep_freetype INTERFACE)
  target_link_libraries(mivo_dep_freetype INTERFACE Freetype::Freetype)
endif()
# SHA-256 from libmd, the BSD digest functions: a small archive with no work
# at start-up (libcrypto's archive probes the processor before main in every
# run of the command line).
find_library(MIVO_MD_ARCHIVE NAMES libmd.a)
if(MIVO_MD_ARCHIVE)
  mivo_dep_archive(mivo_dep_md ${MIVO_MD_ARCHIVE})
else()
  pkg_check_modules(MD REQUIRED IMPORTED_TARGET libmd)
  add_library(mivo_dep_md INTERFACE)
  target_link_libraries(mivo_dep_md INTERFACE PkgConfig::MD)
endif()
# GCC's libbacktrace: function names for the stack traces of error logs,
# read from the program's own symbol table.
find_library(MIVO_BACKTRACE_ARCHIVE NAMES libbacktrace.a HINTS ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES} REQUIRED)
mivo_dep_archive(mivo_dep_backtrace ${MIVO_BACKTRACE_ARCHIVE})
add_library(deps::re2 ALIAS mivo_dep_re2)
add_library(deps::backtrace ALIAS mivo_dep_backtrace)
add_library(deps::md ALIAS mivo_dep_md)
add_library(deps::freetype ALIAS mivo_dep_freetype)
add_library(deps::png ALIAS mivo_dep_png)
add_library(deps::zlib ALIAS mivo_dep_zlib)
add_library(deps::utf8proc ALIAS mivo_dep_utf8proc)
add_library(deps::icuuc ALIAS mivo_dep_icuuc)

if(MIVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MIVO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
