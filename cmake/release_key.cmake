# The public half of the launcher-release signing key is a build setting:
# the 144 lower-case hex digits of a CNG public key blob for ECDSA P-256
# (magic "ECS1", key length 32, then X and Y, big-endian). The private half
# is never in the repository or in any build folder.
#
#   LC_RELEASE_PUBLIC_KEY       the project's release key
#   LC_RELEASE_TEST_PUBLIC_KEY  a key a test run made for itself (tools/test.sh);
#                               it takes the release key's place in this build
#   LC_SHIPPING_BUILD           a build for players: it needs the release key
#                               and refuses to configure while it carries a test key
#
# Without any key the programs trust no release at all. The key lives in a
# library of its own, so that a test run's new key rebuilds only the programs
# that check releases.
set(LC_RELEASE_PUBLIC_KEY "" CACHE STRING "Launcher release public key: 144 lower-case hex digits of a CNG ECDSA P-256 public blob")
set(LC_RELEASE_TEST_PUBLIC_KEY "" CACHE STRING "Release key made by a test run; replaces LC_RELEASE_PUBLIC_KEY in this build")
option(LC_SHIPPING_BUILD "A build for players: needs LC_RELEASE_PUBLIC_KEY and refuses test keys" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/release_key_check.cmake)
lc_choose_release_key(LC_RELEASE_KEY_HEX "${LC_SHIPPING_BUILD}" "${LC_RELEASE_PUBLIC_KEY}"
                      "${LC_RELEASE_TEST_PUBLIC_KEY}" "${LC_RELEASE_TEST_KEYS_SEEN}")

# Every test key this build folder has carried (the newest 32), so that a
# shipping configuration recognises one even when it was pasted into the
# release setting.
if(LC_RELEASE_TEST_PUBLIC_KEY)
  set(lc_test_keys ${LC_RELEASE_TEST_KEYS_SEEN})
  list(REMOVE_ITEM lc_test_keys "${LC_RELEASE_TEST_PUBLIC_KEY}")
  list(INSERT lc_test_keys 0 "${LC_RELEASE_TEST_PUBLIC_KEY}")
  list(LENGTH lc_test_keys lc_test_key_count)
  if(lc_test_key_count GREATER 32)
    list(SUBLIST lc_test_keys 0 32 lc_test_keys)
  endif()
  set(LC_RELEASE_TEST_KEYS_SEEN "${lc_test_keys}" CACHE INTERNAL "Test release keys this build folder carried")
  message(STATUS "Launcher releases: checked against this test run's key")
elseif(NOT LC_RELEASE_KEY_HEX)
  message(STATUS "Launcher releases: no release key set, no release will be trusted")
endif()

configure_file(${CMAKE_SOURCE_DIR}/builddata/release_key.cpp.in ${CMAKE_BINARY_DIR}/generated/release_key.cpp @ONLY)
add_library(lc_release_key STATIC ${CMAKE_BINARY_DIR}/generated/release_key.cpp)
target_include_directories(lc_release_key PUBLIC ${CMAKE_SOURCE_DIR})
# For checks on the built programs (which of them carry the key).
set_property(TARGET lc_release_key PROPERTY RELEASE_KEY_HEX "${LC_RELEASE_KEY_HEX}")
