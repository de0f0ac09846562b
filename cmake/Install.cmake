# What `cmake --install` puts where a Linux desktop looks for an installed
# application: the launcher in bin/, its desktop entry in
# share/applications/ and its icon in every size under the hicolor theme,
# all named after the application identifier, which is also the window's
# class (so the desktop matches the running window to its entry).

include(GNUInstallDirs)

if(NOT TARGET vorlen-launcher)
  return()
endif()

set(VORLEN_APP_ID games.maravelvorlen.launcher)
set(_vorlen_context ${CMAKE_SOURCE_DIR}/src/context)

install(TARGETS vorlen-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_vorlen_context}/${VORLEN_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(_vorlen_size 16 24 32 48 64 256)
  install(FILES ${_vorlen_context}/icons/icon-${_vorlen_size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_vorlen_size}x${_vorlen_size}/apps
    RENAME ${VORLEN_APP_ID}.png)
endforeach()
install(FILES ${_vorlen_context}/icons/logo.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${VORLEN_APP_ID}.svg)
