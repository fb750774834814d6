# The program is built in layers, app -> control -> codec -> support -> vcl, each using only
# the layers below it. A library sees a layer's headers only by linking that layer's target:
# each layer gets a folder of its own in the build tree, holding one link named like the layer
# that points at the layer's sources, so that "vcl/Bitmap.h" is found through vcl's folder and
# nowhere else. A header of a higher layer is then simply not there for a lower one.

set(PW_LAYER_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/layers)

# pw_layer_headers(target layer)
# Gives target, and everything linking it, the headers of layer (a folder of the source root)
# as "layer/Header.h".
function(pw_layer_headers target layer)
  set(folder ${PW_LAYER_INCLUDE_ROOT}/${layer})
  set(link ${folder}/${layer})
  set(sources ${CMAKE_SOURCE_DIR}/${layer})
  set(current "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
  endif()
  if(NOT current STREQUAL sources)
    file(MAKE_DIRECTORY ${folder})
    file(REMOVE ${link})
    file(CREATE_LINK ${sources} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${folder})
endfunction()

# pw_share_sources(VAR): a layer's list VAR of its portable sources, made absolute, for the
# folder above, so that pw_portable_copy can build the same files again.
macro(pw_share_sources var)
  list(TRANSFORM ${var} PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE pw_shared)
  set(${var} ${pw_shared} PARENT_SCOPE)
endmacro()

# pw_portable_copy(prefix)
# prefix_vcl and prefix_codec: the portable code of vcl and codec built again, without the
# sanitizers, for benchmarks and fuzz targets that give them flags of their own.
function(pw_portable_copy prefix)
  add_library(${prefix}_vcl STATIC ${PW_VCL_PORTABLE_SOURCES})
  add_library(${prefix}_codec STATIC ${PW_CODEC_PORTABLE_SOURCES})
  pw_layer_headers(${prefix}_vcl vcl)
  pw_layer_headers(${prefix}_codec codec)
  target_link_libraries(${prefix}_vcl PUBLIC pw_warnings)
  target_link_libraries(${prefix}_codec PUBLIC ${prefix}_vcl)
endfunction()
