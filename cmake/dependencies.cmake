# nlohmann-json: Debian's CMake package would put all of /usr/include on the
# include path, which mixes host headers into a Windows build. A folder that
# holds only a link to the library's own headers avoids that.
set(NLOHMANN_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${NLOHMANN_INCLUDE_ROOT})
if(NOT EXISTS ${NLOHMANN_INCLUDE_ROOT}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${NLOHMANN_INCLUDE_ROOT}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_compile_options(nlohmann_json INTERFACE -isystem ${NLOHMANN_INCLUDE_ROOT})
add_library(deps::json ALIAS nlohmann_json)

# zlib: the static archive, never the DLL import library (Wine would find
# zlib1.dll in the MinGW folder and hide the mistake).
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_library(deps::zlib ALIAS ZLIB::ZLIB)
