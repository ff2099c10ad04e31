# Desktop metadata, the Debian documentation files and the Debian package: after the build,
# `cpack -G DEB` in the build folder makes videotrim_<version>_<arch>.deb of the install rules.
# The version is the project's own (project() in CMakeLists.txt).

set(VIDEOTRIM_SCREENSHOT_URL "" CACHE STRING
    "Public web address of docs/screenshot.png for the AppStream metadata; empty: none")
# The project has no mail address yet; a host under .invalid says so. Whoever hands the package
# on sets their own.
set(VIDEOTRIM_PACKAGE_MAINTAINER "The videotrim developers <nobody@videotrim.invalid>" CACHE STRING
    "Maintainer field of the Debian package and its changelog: Name <address>")

# AppStream wants a web address for a screenshot; the project publishes none of its own.
set(VIDEOTRIM_METAINFO_SCREENSHOTS "")
if(VIDEOTRIM_SCREENSHOT_URL)
    string(CONCAT VIDEOTRIM_METAINFO_SCREENSHOTS
        "  <screenshots>\n"
        "    <screenshot type=\"default\">\n"
        "      <caption>Playing a video, with clips in the list</caption>\n"
        "      <caption xml:lang=\"zh_CN\">播放视频，剪辑列表中有几个片段</caption>\n"
        "      <image type=\"source\">${VIDEOTRIM_SCREENSHOT_URL}</image>\n"
        "    </screenshot>\n"
        "  </screenshots>\n")
endif()
set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/videotrim.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/videotrim.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What Debian wants in share/doc of every package, and manual pages.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VIDEOTRIM_PACKAGE_MAINTAINER}")
string(TIMESTAMP VIDEOTRIM_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(docs ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${docs}/changelog @ONLY)
set(compressed ${docs}/changelog.gz)
foreach(page videotrim.1 videotrim-launcher.1)
    list(APPEND compressed ${docs}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nkf ${docs}/changelog
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/videotrim.1
        ${CMAKE_CURRENT_LIST_DIR}/videotrim-launcher.1 ${docs}
    COMMAND gzip -9nf ${docs}/videotrim.1 ${docs}/videotrim-launcher.1
    DEPENDS ${docs}/changelog ${CMAKE_CURRENT_LIST_DIR}/videotrim.1
        ${CMAKE_CURRENT_LIST_DIR}/videotrim-launcher.1
    VERBATIM)
add_custom_target(videotrim_package_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${docs}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${docs}/videotrim.1.gz ${docs}/videotrim-launcher.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A sanitizer build is for the tests only: it makes no package.
if(VIDEOTRIM_SANITIZE)
    return()
endif()
if(NOT VIDEOTRIM_CONVERT)
    message(WARNING "ImageMagick is missing: a package would have no icons for the desktop menu")
endif()

set(CPACK_PACKAGE_NAME videotrim)
set(CPACK_PACKAGE_VENDOR "The videotrim developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut clips out of video files with ffmpeg")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "videotrim cuts segments out of video files. Open one or more videos, watch\n"
    "them in the player built into the window, set an in mark and an out mark,\n"
    "collect the marked spans as clips, and export every clip to a file of its\n"
    "own. Each clip is one run of ffmpeg, which either copies the video stream\n"
    "unchanged or re-encodes it with h264 or hevc into an MP4 file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps. No linker sees what the program runs or loads
# at run time: ffmpeg for every export, libVLC's plugins that read, decode and draw the video,
# a font for the window's Chinese texts, and Qt's translations of its own dialogs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, vlc-plugin-base, vlc-plugin-video-output, fonts-wqy-microhei | fonts-noto-cjk, qttranslations5-l10n")
# The launcher asks xdg-user-dir for the videos folder at a first start; without it the open
# dialog starts in the home folder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs")
include(CPack)
