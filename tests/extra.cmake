# The shell suite spawns the real program and looks at the asset table of the application layer.
if(TARGET shell_test)
  if(TARGET vavarazi)
    add_dependencies(shell_test vavarazi)
    target_link_libraries(shell_test PRIVATE vz_app PkgConfig::HTTPLIB)
    target_compile_definitions(shell_test PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
  endif()
endif()
