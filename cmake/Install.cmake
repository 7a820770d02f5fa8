# The program carries its fonts, theme and shaders inside it; only their licences go beside it.

include(GNUInstallDirs)

install(TARGETS quillet)
install(FILES assets/desktop/quillet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES assets/desktop/quillet.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY assets/fonts/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*-LICENSE.txt")
