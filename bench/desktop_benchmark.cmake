# The desktop application's benchmark; needs the desktop library.
if(TARGET orvane_desktop)
  add_executable(desktop_benchmark desktop_benchmark.cpp)
  target_link_libraries(desktop_benchmark PRIVATE orvane_desktop)
  target_compile_definitions(desktop_benchmark PRIVATE
    ORVANE_SERVER_BINARY="$<TARGET_FILE:orvaneServer>")
  add_dependencies(desktop_benchmark orvaneServer)

  # Against the in-process fake server, which makes each page on demand.
  add_executable(data_entry_benchmark data_entry_benchmark.cpp
    ${PROJECT_SOURCE_DIR}/frontend/tests/fake_orvane_service.cpp)
  target_link_libraries(data_entry_benchmark PRIVATE orvane_desktop)
endif()
