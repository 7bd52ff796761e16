# Start-up and asset benchmarks need the program and its embedded interface files.
if(TARGET startup_bench AND TARGET vavarazi)
  add_dependencies(startup_bench vavarazi)
  target_link_libraries(startup_bench PRIVATE PkgConfig::HTTPLIB)
  target_compile_definitions(startup_bench PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
endif()
if(TARGET assets_bench AND TARGET vz_ui_assets)
  target_link_libraries(assets_bench PRIVATE vz_ui_assets)
  target_compile_definitions(assets_bench PRIVATE VZ_HAVE_ASSETS=1)
endif()
# The keep-alive round trip runs the program with --serve.
if(TARGET keepalive_bench AND TARGET vavarazi)
  add_dependencies(keepalive_bench vavarazi)
  target_compile_definitions(keepalive_bench PRIVATE VZ_APP_BINARY="$<TARGET_FILE:vavarazi>")
endif()
# The outbox benchmark posts to the scripted peer, and times bare libcurl beside it.
if(TARGET outbox_bench)
  target_link_libraries(outbox_bench PRIVATE vz_peer PkgConfig::CURL)
endif()
# The pharmacy benchmark opens a made file, or makes the small one itself.
if(TARGET pharmacy_bench)
  target_link_libraries(pharmacy_bench PRIVATE vz_pharmacy_file)
endif()
# The busy pharmacy runs on a made file and stalls its remote calls on the scripted peer.
if(TARGET till_under_load_bench)
  target_link_libraries(till_under_load_bench PRIVATE vz_pharmacy_file vz_peer)
endif()
