# The installed desktop application (binary, menu entry, icons, AppStream metadata, manual
# page) and the Debian package CPack makes from the same rules.
include(GNUInstallDirs)

set(VM_RELEASE_DATE "2026-12-16")

configure_file(data/${VM_APP_ID}.metainfo.xml.in "${CMAKE_BINARY_DIR}/data/${VM_APP_ID}.metainfo.xml" @ONLY)
configure_file(data/vellomarch.1.in "${CMAKE_BINARY_DIR}/data/vellomarch.1" @ONLY)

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
install(FILES data/${VM_APP_ID}.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${VM_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${CMAKE_BINARY_DIR}/data/${VM_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_BINARY_DIR}/data/vellomarch.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# The licence asks for its text to travel with every copy; Debian keeps it here.
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vellomarch" RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellomarch)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "The Vellomarch developers <vellomarch@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop music player")
set(CPACK_PACKAGE_DESCRIPTION "Vellomarch plays WAV, AIFF, FLAC, Ogg Vorbis and MP3 files from your folders,
with their ID3 tags, Vorbis comments and cover pictures, in one window.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vellomarch)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/vellomarch/vellomarch")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
