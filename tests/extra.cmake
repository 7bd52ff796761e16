# The shell suite spawns the real program and looks at the asset table of the application layer.
if(TARGET shell_test)
  if(TARGET vavarazi)
    add_dependencies(shell_test vavarazi)
    target_link_libraries(shell_test PRIVATE vz_app PkgConfig::HTTPLIB PkgConfig::SQLITE)
    target_compile_definitions(shell_test PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
  endif()
endif()

# The committed command types equal what the generator prints now.
add_test(NAME CommandTypes.GeneratedFileIsCurrent
         COMMAND sh -c "$<TARGET_FILE:gen_commands> | diff -u ${VZ_COMMANDS_TS} - >&2 || \
{ echo 'stale: cmake --build --preset <preset> --target commands_ts, then commit the file' >&2; exit 1; }")
# The till's crash test kills the real program mid-burst and reads its data file afterwards.
if(TARGET pos_crash_test AND TARGET vavarazi)
  add_dependencies(pos_crash_test vavarazi)
  target_link_libraries(pos_crash_test PRIVATE PkgConfig::HTTPLIB PkgConfig::SQLITE)
  target_compile_definitions(pos_crash_test PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
endif()
# The outbox crash test stops the real program mid-delivery and restarts it against a healthy peer.
if(TARGET cloud_sync_crash_test AND TARGET vavarazi)
  add_dependencies(cloud_sync_crash_test vavarazi)
  target_link_libraries(cloud_sync_crash_test PRIVATE PkgConfig::SQLITE)
  target_compile_definitions(cloud_sync_crash_test PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
endif()
# The restore's crash test kills the real program in the middle of a confirmed restore.
if(TARGET restore_crash_test AND TARGET vavarazi)
  add_dependencies(restore_crash_test vavarazi)
  target_link_libraries(restore_crash_test PRIVATE PkgConfig::HTTPLIB PkgConfig::SQLITE)
  target_compile_definitions(restore_crash_test PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
endif()
# The install rules, into a staging prefix, checked with the desktop's own validators.
if(TARGET vavarazi)
  add_test(NAME Install.LauncherIconsAndDescription
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install_check.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
endif()
# The plan suite catches the statements a command runs through the engine's trace hook.
if(TARGET plans_test)
  target_link_libraries(plans_test PRIVATE PkgConfig::SQLITE)
endif()
# The backup's crash test kills the real program mid-backup (its copy, or its upload to a stalled peer).
if(TARGET backup_crash_test AND TARGET vavarazi)
  add_dependencies(backup_crash_test vavarazi)
  target_link_libraries(backup_crash_test PRIVATE vz_peer PkgConfig::HTTPLIB PkgConfig::SQLITE)
  target_compile_definitions(backup_crash_test PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
endif()
