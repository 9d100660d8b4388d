# The installed desktop application (binary, menu entry, icons, AppStream metadata, manual
# page) and the Debian package CPack makes from the same rules.
include(GNUInstallDirs)

set(VM_RELEASE_DATE "2026-12-16")
set(VM_MAINTAINER "The Vellomarch developers <vellomarch@users.noreply.github.com>")
# The changelog's date is the release's, in the form Debian's changelogs take.
execute_process(COMMAND date -u -R -d "${VM_RELEASE_DATE} 12:00 UTC"
                OUTPUT_VARIABLE VM_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The menu entry offers the player for the MIME types of its format table (audio/SongKind.cpp).
file(STRINGS "${CMAKE_SOURCE_DIR}/audio/SongKind.cpp" vm_format_lines REGEX "^[^#].*\"audio/")
string(REGEX MATCHALL "\"audio/[^\"]+\"" vm_mime_types "${vm_format_lines}")
string(REPLACE "\"" "" vm_mime_types "${vm_mime_types}")
list(JOIN vm_mime_types ";" VM_MIME_TYPES)
set(VM_MIME_TYPES "${VM_MIME_TYPES};")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS audio/SongKind.cpp)
configure_file(data/${VM_APP_ID}.desktop.in "${CMAKE_BINARY_DIR}/data/${VM_APP_ID}.desktop" @ONLY)
configure_file(data/${VM_APP_ID}.metainfo.xml.in "${CMAKE_BINARY_DIR}/data/${VM_APP_ID}.metainfo.xml" @ONLY)
configure_file(data/vellomarch.1.in "${CMAKE_BINARY_DIR}/data/vellomarch.1" @ONLY)
configure_file(data/changelog.in "${CMAKE_BINARY_DIR}/data/changelog" @ONLY)

# Debian's copyright file in its machine-readable form, around the licence's own text.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE VM_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\n" "" VM_LICENSE_TEXT "${VM_LICENSE_TEXT}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${VM_LICENSE_TEXT}")
set(VM_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" VM_LICENSE_TEXT "${VM_LICENSE_TEXT}")
string(REPLACE "\n" "\n " VM_LICENSE_TEXT " ${VM_LICENSE_TEXT}")
string(REPLACE "\n \n" "\n .\n" VM_LICENSE_TEXT "${VM_LICENSE_TEXT}")
file(WRITE "${CMAKE_BINARY_DIR}/data/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vellomarch
Source: https://github.com/vellomarch/vellomarch

Files: *
Copyright: ${VM_COPYRIGHT_HOLDER}
License: Expat
${VM_LICENSE_TEXT}
")

# Debian keeps the manual page and the changelog compressed, without a time stamp.
find_program(GZIP gzip REQUIRED)
set(VM_GZIPPED)
foreach(name vellomarch.1 changelog)
  set(plain "${CMAKE_BINARY_DIR}/data/${name}")
  add_custom_command(OUTPUT "${plain}.gz"
    COMMAND "${GZIP}" -9 -n -k -f "${plain}"
    DEPENDS "${plain}" VERBATIM)
  list(APPEND VM_GZIPPED "${plain}.gz")
endforeach()
add_custom_target(vellomarch_compressed_docs ALL DEPENDS ${VM_GZIPPED})

# The PNG icons are drawn from the SVG at build time, so the two never differ.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found (apt-get install librsvg2-bin)")
endif()
set(VM_ICON_SVG "${CMAKE_SOURCE_DIR}/data/${VM_APP_ID}.svg")
set(VM_ICON_PNGS)
foreach(size 48 128 256)
  set(png "${CMAKE_BINARY_DIR}/data/icons/${size}/${VM_APP_ID}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/data/icons/${size}"
    COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${VM_ICON_SVG}"
    DEPENDS "${VM_ICON_SVG}" VERBATIM)
  list(APPEND VM_ICON_PNGS "${png}")
  install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(vellomarch_icons ALL DEPENDS ${VM_ICON_PNGS})

install(TARGETS vellomarch RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# A stripped install (the package's) strips as Debian's own tools do: the compilers' notes too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vellomarch\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES "${CMAKE_BINARY_DIR}/data/${VM_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${VM_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${CMAKE_BINARY_DIR}/data/${VM_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_BINARY_DIR}/data/vellomarch.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# The licence asks for its text to travel with every copy; Debian keeps it here.
install(FILES "${CMAKE_BINARY_DIR}/data/copyright" "${CMAKE_BINARY_DIR}/data/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vellomarch")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellomarch)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop music player")
set(CPACK_PACKAGE_DESCRIPTION "Vellomarch plays MP3, FLAC, Ogg Vorbis, Opus, AAC and Apple Lossless (.m4a),
WAV and AIFF files from your folders, with their tags and cover pictures, in
one window.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vellomarch)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/vellomarch/vellomarch")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X libraries with dlopen, so the linker (with Debian's --as-needed) records
# none of them and dpkg-shlibdeps cannot find them: they are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, libavformat59, libavcodec59, libavutil57")
include(CPack)
