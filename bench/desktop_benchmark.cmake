# The desktop application's benchmark; needs the desktop library.
if(TARGET orvane_desktop)
  add_executable(desktop_benchmark desktop_benchmark.cpp)
  target_link_libraries(desktop_benchmark PRIVATE orvane_desktop)
  target_compile_definitions(desktop_benchmark PRIVATE
    ORVANE_SERVER_BINARY="$<TARGET_FILE:orvaneServer>")
  add_dependencies(desktop_benchmark orvaneServer)
endif()
