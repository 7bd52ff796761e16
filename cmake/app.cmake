# The application layer, the desktop shell, the embedded interface files and the vavarazi program.
if(VZ_BUILD_SHELL)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_program(VZ_NPM npm REQUIRED)

  vz_module(vz_app app)
  target_link_libraries(vz_app PUBLIC vz_commands PkgConfig::BROTLI)

  vz_module(vz_shell shell)
  target_link_libraries(vz_shell PUBLIC vz_app PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::HTTPLIB)

  # Build-time tool: compresses the built interface into a generated source.
  add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
  target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

  # The interface is rebuilt (and re-embedded) only when one of its inputs changes. Each build
  # folder gets its own output folder, so parallel builds never write the same files.
  set(_web ${CMAKE_SOURCE_DIR}/web)
  file(GLOB_RECURSE _web_inputs CONFIGURE_DEPENDS ${_web}/src/* ${_web}/public/*)
  list(APPEND _web_inputs ${_web}/index.html ${_web}/font-check.html ${_web}/print-check.html ${_web}/vite.config.ts ${_web}/tsconfig.json ${_web}/package.json
       ${_web}/package-lock.json)
  set(VZ_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
  set(_web_stamp ${CMAKE_BINARY_DIR}/web-dist.stamp)
  add_custom_command(
    OUTPUT ${_web_stamp}
    COMMAND sh -c "test -d node_modules || ${VZ_NPM} ci --no-audit --no-fund"
    # The command types first: tsc and the screens read them.
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VZ_COMMANDS_TS_BUILT} ${VZ_COMMANDS_TS}
    COMMAND ${VZ_NPM} run --silent build -- --outDir ${VZ_WEB_DIST} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${_web_stamp}
    DEPENDS ${_web_inputs} ${VZ_COMMANDS_TS_BUILT} commands_ts
    WORKING_DIRECTORY ${_web}
    COMMENT "Building the web interface"
    VERBATIM)
  set(_ui_cpp ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
  add_custom_command(
    OUTPUT ${_ui_cpp}
    COMMAND embed_assets ${VZ_WEB_DIST} ${_ui_cpp}
    DEPENDS ${_web_stamp} embed_assets
    COMMENT "Embedding the web interface"
    VERBATIM)
  add_library(vz_ui_assets STATIC ${_ui_cpp})
  target_link_libraries(vz_ui_assets PUBLIC vz_app)

  add_executable(vavarazi ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(vavarazi PRIVATE vz_shell vz_ui_assets)

  # The program, and its launcher, icons and software-centre description, laid out in share/ as
  # they install: cmake --install build/release [--prefix /usr/local].
  include(GNUInstallDirs)
  install(TARGETS vavarazi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/share/ DESTINATION ${CMAKE_INSTALL_DATADIR})
endif()
