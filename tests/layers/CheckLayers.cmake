# Fails when a file under SOURCE_DIR includes a header of a layer above its own.
#   cmake -DSOURCE_DIR=<src> -DLAYERS=<a,b,c...> -P CheckLayers.cmake
#
# LAYERS are the folders from the bottom, as src/CMakeLists.txt lists them (PX_LAYERS). A file's
# layer is its top folder. A folder under SOURCE_DIR that is not listed fails the check, so a new
# folder has to be placed in that list first.
if(NOT LAYERS)
  message(FATAL_ERROR "CheckLayers: LAYERS is not given")
endif()
string(REPLACE "," ";" PX_LAYERS "${LAYERS}")

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR is not a folder: '${SOURCE_DIR}'")
endif()

# Sets <out> to the rank of the layer that <path> (relative to SOURCE_DIR) belongs to, or -1.
function(px_layer_rank path out)
  string(FIND "${path}" "/" slash)
  set(rank -1)
  if(slash GREATER 0)
    string(SUBSTRING "${path}" 0 ${slash} top)
    list(FIND PX_LAYERS "${top}" rank)
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT files)
set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  px_layer_rank("${file}" own)
  if(own EQUAL -1)
    string(APPEND faults "  ${file}: its folder is no layer\n")
    continue()
  endif()
  list(GET PX_LAYERS ${own} own_name)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    px_layer_rank("${header}" target)
    # A header without a layer folder (a sibling, "Foo.moc") stays in its own layer.
    if(target GREATER own)
      list(GET PX_LAYERS ${target} target_name)
      string(APPEND faults "  ${file} (${own_name}) includes ${header} (${target_name})\n")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

list(LENGTH files file_count)
if(faults)
  message(FATAL_ERROR "Includes against the layer order ${PX_LAYERS}:\n${faults}")
endif()
if(file_count EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources under ${SOURCE_DIR}")
endif()
message(STATUS "${file_count} files, ${checked} includes, all downward or level")
