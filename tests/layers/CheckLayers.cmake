cmake_minimum_required(VERSION 3.25)
# Fails when a file under SOURCE_DIR includes a header of a layer that its own layer may not use.
#   cmake -DSOURCE_DIR=<src> -DLAYERS_FILE=<src/Layers.cmake> -P CheckLayers.cmake
#
# LAYERS_FILE lists each layer and the layers it may use (PX_LAYER_USES, the list the link lines
# are made from). A file's layer is its top folder. A folder under SOURCE_DIR that is not listed
# fails the check, so a new folder has to be placed in that list first.
if(NOT LAYERS_FILE)
  message(FATAL_ERROR "CheckLayers: LAYERS_FILE is not given")
endif()
include("${LAYERS_FILE}")

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR is not a folder: '${SOURCE_DIR}'")
endif()

# Sets <out> to the layer that <path> (relative to SOURCE_DIR) belongs to, or to nothing.
function(px_layer_of path out)
  string(FIND "${path}" "/" slash)
  set(layer "")
  if(slash GREATER 0)
    string(SUBSTRING "${path}" 0 ${slash} top)
    if(top IN_LIST PX_LAYERS)
      set(layer ${top})
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT files)
set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  px_layer_of("${file}" own)
  if(NOT own)
    string(APPEND faults "  ${file}: its folder is no layer\n")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    px_layer_of("${header}" target)
    # A header without a layer folder (a sibling, "Foo.moc") stays in its own layer.
    if(target AND NOT target STREQUAL own AND NOT target IN_LIST PX_USES_${own})
      string(APPEND faults
        "  ${file} (${own}) includes ${header} (${target}), which ${own} may not use\n")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

list(LENGTH files file_count)
if(faults)
  message(FATAL_ERROR "Includes against the layers of ${LAYERS_FILE}:\n${faults}")
endif()
if(file_count EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources under ${SOURCE_DIR}")
endif()
message(STATUS "${file_count} files, ${checked} includes, each of a layer its own may use")
