# The layers, from the bottom, and the layers each may use: its #includes and its link line. A
# layer may use only layers listed before it. src/CMakeLists.txt makes the link lines from this
# list, and tests/layers/CheckLayers.cmake checks every #include under src/ against it.
set(PX_LAYER_USES
  "rtu"
  "form        rtu"
  "serial      rtu"
  "exchange    rtu form serial"
  "commission  rtu form serial exchange"
  "control     rtu form serial exchange commission"
  "trend       exchange"
  "mqtt        serial exchange"
  "cli         rtu form serial exchange commission trend mqtt"
  "window      form serial exchange commission control"
  "trendwindow exchange trend window"
  "trendchart  form exchange trend trendwindow"
  "app         serial cli window trendwindow"
)

# PX_LAYERS: the layers in order. PX_USES_<layer>: what that layer may use.
set(PX_LAYERS "")
foreach(entry IN LISTS PX_LAYER_USES)
  string(REGEX REPLACE "[ \t]+" ";" words "${entry}")
  list(POP_FRONT words layer)
  foreach(used IN LISTS words)
    if(NOT used IN_LIST PX_LAYERS)
      message(FATAL_ERROR "Layers: ${layer} uses ${used}, which is not listed before it")
    endif()
  endforeach()
  list(APPEND PX_LAYERS ${layer})
  set(PX_USES_${layer} ${words})
endforeach()
