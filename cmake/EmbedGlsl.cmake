# cmake -DMODULES_DIR=<folder of .glsl files> -DOUTPUT=<file> -P EmbedGlsl.cmake
#
# Builds the GLSL modules into the library: OUTPUT defines, for each file of the folder,
# the constant Modules.h (in the same folder) declares under the file's name without
# ".glsl", as the file's text byte for byte. A file Modules.h does not declare stops the
# build. The output is written only when its text changes.

file(GLOB modules RELATIVE "${MODULES_DIR}" "${MODULES_DIR}/*.glsl")
list(SORT modules)
file(READ "${MODULES_DIR}/Modules.h" declarations)
set(source "// Made by cmake/EmbedGlsl.cmake from the files of gpu/vulkan/glsl/: edit those.\n")
string(APPEND source "#include \"gpu/vulkan/glsl/Modules.h\"\n\nnamespace QX::Vulkan::Glsl {\n\n")
foreach(module IN LISTS modules)
  string(REGEX REPLACE "\\.glsl$" "" name "${module}")
  if(NOT declarations MATCHES "extern const std::string_view ${name};")
    message(FATAL_ERROR "${module}: Modules.h declares no constant \"${name}\" for it")
  endif()
  file(READ "${MODULES_DIR}/${module}" text)
  if(text MATCHES "\\)glsl\"")
    message(FATAL_ERROR "${module} holds the end of the raw string it is embedded in")
  endif()
  string(APPEND source "const std::string_view ${name} = R\"glsl(${text})glsl\";\n\n")
endforeach()
string(APPEND source "} // namespace QX::Vulkan::Glsl\n")

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
