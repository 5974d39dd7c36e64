# Files shipped beside the executable: fonts (from the unpacked font packages),
# licence notices and anything under resources/.
file(GLOB KAVRA_FONT_FILES CONFIGURE_DEPENDS ${KAVRA_DEPS}/fonts/*.ttf)
file(GLOB KAVRA_FONT_LICENSES CONFIGURE_DEPENDS ${KAVRA_DEPS}/fonts/LICENSE-*.txt)
file(GLOB_RECURSE KAVRA_RESOURCE_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR}/resources/*)
set(KAVRA_STAGED)
foreach(font ${KAVRA_FONT_FILES})
  get_filename_component(name ${font} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/fonts/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${font} ${CMAKE_BINARY_DIR}/fonts/${name} DEPENDS ${font})
  list(APPEND KAVRA_STAGED ${CMAKE_BINARY_DIR}/fonts/${name})
endforeach()
foreach(notice ${KAVRA_FONT_LICENSES})
  get_filename_component(name ${notice} NAME)
  string(REPLACE "LICENSE-" "font-" name ${name})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/licenses/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${notice} ${CMAKE_BINARY_DIR}/licenses/${name} DEPENDS ${notice})
  list(APPEND KAVRA_STAGED ${CMAKE_BINARY_DIR}/licenses/${name})
endforeach()
# the interface icons' notice, from the icon font's package
set(KAVRA_ICONS_LICENSE ${CMAKE_SOURCE_DIR}/ui/node_modules/lucide-static/LICENSE)
if(EXISTS ${KAVRA_ICONS_LICENSE})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/licenses/icons-lucide.txt
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KAVRA_ICONS_LICENSE} ${CMAKE_BINARY_DIR}/licenses/icons-lucide.txt DEPENDS ${KAVRA_ICONS_LICENSE})
  list(APPEND KAVRA_STAGED ${CMAKE_BINARY_DIR}/licenses/icons-lucide.txt)
endif()
foreach(rel ${KAVRA_RESOURCE_FILES})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${rel}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/resources/${rel} ${CMAKE_BINARY_DIR}/${rel}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/${rel})
  list(APPEND KAVRA_STAGED ${CMAKE_BINARY_DIR}/${rel})
endforeach()
add_custom_target(kavra_resources ALL DEPENDS ${KAVRA_STAGED})
add_dependencies(kavra-podcast kavra_resources)
