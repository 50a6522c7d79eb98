# Header-only libraries for the cross build, taken from the build machine's Debian packages.
# Adding /usr/include itself would let the build machine's C library headers shadow MinGW's, so
# the compiler sees a folder of symlinks to the needed subfolders only. Defines the targets the
# Linux build gets from find_package: nlohmann_json::nlohmann_json and Boost::url (Boost.URL's
# sources compiled into one object, as Debian ships no MinGW Boost libraries).
set(QOR_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir boost nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup-debian.sh")
  endif()
  file(MAKE_DIRECTORY ${QOR_HOST_HEADERS})
  file(CREATE_LINK /usr/include/${dir} ${QOR_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(qor_host_headers INTERFACE)
target_include_directories(qor_host_headers SYSTEM INTERFACE ${QOR_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS qor_host_headers)

file(CONFIGURE OUTPUT ${QOR_HOST_HEADERS}/boost_url_src.cc
     CONTENT "#include <boost/url/src.hpp>\n")
add_library(qor_boost_url STATIC ${QOR_HOST_HEADERS}/boost_url_src.cc)
target_link_libraries(qor_boost_url PUBLIC qor_host_headers)
target_compile_definitions(qor_boost_url PUBLIC BOOST_URL_NO_LIB BOOST_URL_STATIC_LINK)
add_library(Boost::url ALIAS qor_boost_url)
