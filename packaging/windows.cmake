# The Windows zip: `cpack -G ZIP` in a Windows build folder (scripts/windows-build.sh) makes
# videotrim-<version>-windows-x86_64.zip, one folder a user unpacks anywhere and starts
# videotrim.exe from, with nothing else installed: Qt, libVLC and its plugins, ffmpeg.exe and
# ffprobe.exe (found beside the program), the compiler's runtime, the licences of all of it and
# the Debian source versions it was built from. Everything comes from the folder
# scripts/windows-deps.sh built (VIDEOTRIM_WINDOWS_PREFIX, set by cmake/mingw-w64.cmake).

if(NOT VIDEOTRIM_WINDOWS_PREFIX OR NOT EXISTS "${VIDEOTRIM_WINDOWS_PREFIX}/debian-sources.txt")
    message(FATAL_ERROR "The Windows build needs the folder scripts/windows-deps.sh prints, as "
        "-DVIDEOTRIM_WINDOWS_PREFIX=... with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake")
endif()
set(deps "${VIDEOTRIM_WINDOWS_PREFIX}")

# A window program: no console opens beside it when it is double-clicked.
set_target_properties(videotrim PROPERTIES WIN32_EXECUTABLE ON)
# Explorer shows the program's icon.
target_sources(videotrim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/videotrim.rc)

install(TARGETS videotrim RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/icon.ico DESTINATION .)

# Qt: the modules, the windows platform, the native style, and the reader of icon.ico. Qt looks
# for its plugins in the program's folder; qt.conf points it at the translations there.
foreach(module Core Gui Widgets)
    install(FILES ${deps}/bin/Qt5${module}.dll DESTINATION .)
endforeach()
install(FILES ${deps}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${deps}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
install(FILES ${deps}/plugins/imageformats/qico.dll DESTINATION imageformats)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qt.conf DESTINATION .)
# Qt's own texts (file dialogs) in the user's language: Debian's catalogues of the same Qt
# version, the same files on every platform.
set(VIDEOTRIM_QT_TRANSLATIONS /usr/share/qt5/translations CACHE PATH
    "Folder of Qt's .qm catalogues for the Windows zip (Debian's qttranslations5-l10n)")
file(GLOB qt_catalogues ${VIDEOTRIM_QT_TRANSLATIONS}/qt_*.qm ${VIDEOTRIM_QT_TRANSLATIONS}/qtbase_*.qm)
list(FILTER qt_catalogues EXCLUDE REGEX "/qt_help_")
if(NOT qt_catalogues)
    message(FATAL_ERROR "No Qt catalogues in ${VIDEOTRIM_QT_TRANSLATIONS} (qttranslations5-l10n)")
endif()
install(FILES ${qt_catalogues} DESTINATION translations)

# ffmpeg: the two programs and the libraries they share with libVLC's plugins.
install(PROGRAMS ${deps}/bin/ffmpeg.exe ${deps}/bin/ffprobe.exe DESTINATION .)
file(GLOB ffmpeg_libraries ${deps}/bin/av*.dll ${deps}/bin/sw*.dll ${deps}/bin/postproc*.dll)
install(FILES ${ffmpeg_libraries} DESTINATION .)

# libVLC finds its plugins in plugins/ beside libvlc.dll.
install(FILES ${deps}/bin/libvlc.dll ${deps}/bin/libvlccore.dll DESTINATION .)
install(DIRECTORY ${deps}/lib/vlc/plugins/ DESTINATION plugins)

# The compiler's runtime (C++ library, unwinder, threads, libVLC's stack protector), wherever
# this mingw keeps it.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} is")
    endif()
    install(FILES ${runtime_path} DESTINATION .)
endforeach()

# Licences: each built package's own texts and Debian's copyright file, the compiler runtime's,
# Qt's catalogues', and the program's.
install(DIRECTORY ${deps}/share/licences/ DESTINATION licences)
foreach(package gcc-mingw-w64-base mingw-w64-common qttranslations5-l10n)
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licences/${package}
        RENAME debian-copyright)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION licences/videotrim
    RENAME debian-copyright)

# What the zip was built from: Debian's source packages of the libraries, and the Debian
# packages of the compiler runtime and the catalogues.
set(sources_list ${CMAKE_CURRENT_BINARY_DIR}/debian-sources.txt)
execute_process(COMMAND dpkg-query -W -f=\${Package}_\${Version}\\n gcc-mingw-w64-x86-64-posix-runtime
        mingw-w64-x86-64-dev qttranslations5-l10n
    OUTPUT_VARIABLE binary_packages)
file(READ ${deps}/debian-sources.txt source_packages)
file(WRITE ${sources_list}
    "Built from these Debian 12 source packages:\n${source_packages}\n"
    "With the compiler runtime and Qt's catalogues of these Debian 12 packages:\n${binary_packages}")
install(FILES ${sources_list} DESTINATION .)

# Stripped: Debian's mingw libstdc++ alone is 23.7 MB with its symbols, 2 MB without.
find_program(VIDEOTRIM_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
install(CODE "
    file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
    foreach(binary \${binaries})
        execute_process(COMMAND \"${VIDEOTRIM_MINGW_STRIP}\" --strip-unneeded \"\${binary}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME videotrim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME videotrim-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
