# What `cmake --install` puts on the machine, and the Debian package of it (scripts/package runs CPack).

# The installed entry names the binary by its full path: ~/.local/bin is not on every session's PATH, and the
# desktop runs this entry for ledgerly: links.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/ledgerly.desktop)
file(READ packaging/ledgerly.desktop desktop_entry)
string(REPLACE "Exec=ledgerly %u" "Exec=${CMAKE_INSTALL_FULL_BINDIR}/ledgerly %u" desktop_entry "${desktop_entry}")
file(WRITE ${CMAKE_BINARY_DIR}/ledgerly.desktop "${desktop_entry}")
install(FILES ${CMAKE_BINARY_DIR}/ledgerly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/io.github.ledgerly.Ledgerly.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/info.json.example DESTINATION ${CMAKE_INSTALL_DATADIR}/ledgerly)

# The application icon: the SVG for scalable slots, and PNGs drawn from it at the sizes panels and menus ask for.
set(icon_source "${PROJECT_SOURCE_DIR}/resources/images/Cupcake Colour.svg")
install(FILES "${icon_source}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ledgerly.svg)
set(icon_sizes 16 22 24 32 48 64 128 256 512)
ledgerly_render_icon(icon_files SVG "${icon_source}" OUTPUT "${CMAKE_BINARY_DIR}/icons/@SIZE@x@SIZE@/ledgerly.png"
                     SIZES ${icon_sizes})
foreach(size icon IN ZIP_LISTS icon_sizes icon_files)
    install(FILES "${icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${icon_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledgerly)
set(CPACK_PACKAGE_VENDOR "Ledgerly developers")
set(CPACK_PACKAGE_CONTACT "Ledgerly developers <ledgerly@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keep a list of what you did each day")
set(CPACK_PACKAGE_DESCRIPTION "A done list in the tray: short entries of what you did each day, pulled from GitHub and Google Calendar if you like.")
set(CPACK_PACKAGE_FILE_NAME "ledgerly_${PROJECT_VERSION}_amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The libraries it links are found by dpkg-shlibdeps; what Qt and QtKeychain load at run time is named here.
# git reads the local repositories of the Git source; without it that source says so and the rest works.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, qt6-wayland, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, fonts-noto-color-emoji, xdg-utils, git")
# The desktop learns of the new entry, its ledgerly: links and its icons when the package comes and goes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
