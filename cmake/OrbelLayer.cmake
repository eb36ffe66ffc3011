# orbel_layer(<target>): the calling folder is one layer, built as <target>. Only that folder's
# headers are exported, as "<folder>/<header>", so a target sees exactly the layers it links.
# The link makes the exported directory hold nothing but this layer.
function(orbel_layer target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(exported ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${exported})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${exported}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${exported})
  target_link_libraries(${target} PUBLIC orbel_options)
endfunction()
