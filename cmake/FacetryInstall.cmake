# `cmake --install <build> --prefix P` lays the staged layout out under P, as
#   P/bin/{facettool, Facetry, facetry-preview, facetry-thumbnailer}
#   P/lib/facetry/<Name>.framework/{lib<Name>.so, Info.json, Resources/, libraries and programs it loads}
#   P/lib/facetry/Libraries/lib<Name>.so -> ../<Name>.framework/lib<Name>.so
#   P/share/{applications, mime/packages, thumbnailers, icons/hicolor}
# Every binary already carries $ORIGIN-relative run paths, so the prefix works
# wherever it is put, and nothing is rewritten on the way.
set(FACETRY_ALL_PROGRAMS facettool Facetry facetry-preview facetry-thumbnailer)

function(facetry_install_rules)
  get_property(companions GLOBAL PROPERTY FACETRY_FRAMEWORK_COMPANIONS)
  foreach(fw IN LISTS FACETRY_ALL_FRAMEWORKS)
    if(TARGET ${fw})
      set(dir "lib/facetry/${fw}.framework")
      install(TARGETS ${fw} LIBRARY DESTINATION "${dir}")
      # Companions are installed as targets below: a program copied as a plain file would
      # lose its execute permission.
      set(skipped PATTERN "*.so" EXCLUDE)
      foreach(entry IN LISTS companions)
        if(entry MATCHES "^${fw}\\.framework/(.+)$")
          list(APPEND skipped PATTERN "${CMAKE_MATCH_1}" EXCLUDE)
        endif()
      endforeach()
      install(DIRECTORY "${FACETRY_FRAMEWORKS_DIR}/${fw}.framework/" DESTINATION "${dir}" ${skipped})
    endif()
  endforeach()
  # Libraries and programs a framework loads or starts on first use go beside its own.
  foreach(entry IN LISTS companions)
    get_filename_component(folder "${entry}" DIRECTORY)
    get_filename_component(companion "${entry}" NAME)
    install(TARGETS ${companion} LIBRARY DESTINATION "lib/facetry/${folder}" RUNTIME DESTINATION "lib/facetry/${folder}")
  endforeach()
  # The links are copied as links: the run paths name this folder.
  install(DIRECTORY "${FACETRY_FRAMEWORKS_DIR}/${FACETRY_LIBRARY_LINKS_FOLDER}" DESTINATION lib/facetry)
  foreach(program IN LISTS FACETRY_ALL_PROGRAMS)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION bin)
    endif()
  endforeach()
  # The desktop entry, the document type, the thumbnailer entry and the icon.
  install(DIRECTORY "${FACETRY_STAGE_DIR}/share/" DESTINATION share)
endfunction()
