# Installs the build into a fresh prefix and checks that the desktop finds
# Orvane there: both programs, the menu entry and the icon.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/orvane bin/orvaneServer share/applications/orvane.desktop
             share/icons/hicolor/scalable/apps/orvane.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/orvane.desktop" entry)
foreach(line "Exec=orvane" "Icon=orvane" "Type=Application")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "orvane.desktop lacks ${line}")
  endif()
endforeach()
