# JUCE 7 modules from Debian's juce-modules-source-data, compiled into one static
# library. Debian strips JUCE's bundled codecs, so the system libraries are linked.
set(JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "Folder holding the JUCE modules")
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_core/juce_core.h")
  message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR} (apt-get install juce-modules-source-data)")
endif()

# Two libraries: the modules the audio layer and the engine stand on (no window, no GL, no
# sound device: JUCE's device backends are off, and juce_audio_devices gives only the
# transport the fuzzers play through), and the rest, for the window, on top of them.
set(VM_JUCE_AUDIO_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats
  juce_audio_devices)
set(VM_JUCE_GUI_MODULES juce_graphics juce_gui_basics juce_gui_extra juce_opengl)

find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_AUDIO_DEPS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg zlib)
pkg_check_modules(JUCE_GUI_DEPS REQUIRED IMPORTED_TARGET
  libpng libjpeg freetype2 gl x11 xext xinerama xrandr xrender xcursor)

set(_juce_defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_ALSA=0
  JUCE_JACK=0
  JUCE_INCLUDE_FLAC_CODE=0
  JUCE_INCLUDE_OGGVORBIS_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_USE_XSHM=1
  $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1>)

include(cmake/JuceChanges.cmake)

# vm_juce_library(name modules...): the modules' sources in one static library, which tells
# its users the modules are there.
function(vm_juce_library name)
  set(sources "")
  set(defs "")
  foreach(m IN LISTS ARGN)
    if(m IN_LIST VM_JUCE_CHANGED_MODULES)
      list(APPEND sources "${VM_JUCE_CHANGED_DIR}/${m}/${m}.cpp")
    else()
      list(APPEND sources "${JUCE_MODULES_DIR}/${m}/${m}.cpp")
    endif()
    list(APPEND defs JUCE_MODULE_AVAILABLE_${m}=1)
  endforeach()
  add_library(${name} STATIC ${sources})
  target_compile_definitions(${name} PUBLIC ${defs})
  # JUCE's own sources are not ours to warn about.
  target_compile_options(${name} PRIVATE -w)
  # JUCE's FLAC reader left-shifts negative samples: defined since C++20 and what GCC and Clang
  # do, but UBSan's shift-base check stops on it while decoding any FLAC file.
  if(VM_SANITIZE MATCHES "undefined" OR VM_BUILD_FUZZERS)
    target_compile_options(${name} PRIVATE -fno-sanitize=shift-base)
  endif()
endfunction()

vm_juce_library(juce_audio_static ${VM_JUCE_AUDIO_MODULES})
# The changed copies come first, so every file sees one copy of each module.
target_include_directories(juce_audio_static SYSTEM PUBLIC "${VM_JUCE_CHANGED_DIR}" "${JUCE_MODULES_DIR}")
target_compile_definitions(juce_audio_static PUBLIC ${_juce_defs})
target_link_libraries(juce_audio_static PUBLIC PkgConfig::JUCE_AUDIO_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)
# Debug builds would print JUCE's version on stderr before main runs, in front of the
# answer to --help or --version.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_core/juce_core.cpp" PROPERTIES
  COMPILE_DEFINITIONS JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

vm_juce_library(juce_static ${VM_JUCE_GUI_MODULES})
target_link_libraries(juce_static PUBLIC juce_audio_static PkgConfig::JUCE_GUI_DEPS)

# SHA-256 for the cover cache's file names, in a library of its own so that adding it does not
# change what the rest of JUCE is compiled with.
add_library(juce_cryptography_static STATIC "${JUCE_MODULES_DIR}/juce_cryptography/juce_cryptography.cpp")
target_link_libraries(juce_cryptography_static PUBLIC juce_static)
target_compile_options(juce_cryptography_static PRIVATE -w)
