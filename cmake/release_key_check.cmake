# The rules of the release key settings (see cmake/release_key.cmake), apart
# from the cache so that a host test can run them as a script:
#   cmake -DLC_SHIPPING_BUILD=ON -DLC_RELEASE_PUBLIC_KEY=... -P cmake/release_key_check.cmake
# prints "release key: <hex digits>" or "release key: none", or fails with
# the message a configuration would stop on.

function(lc_check_release_key setting value)
  string(LENGTH "${value}" length)
  # "ECS1" (BCRYPT_ECDSA_PUBLIC_P256_MAGIC) and the key length 32, little-endian.
  if(NOT length EQUAL 144 OR NOT value MATCHES "^4543533120000000[0-9a-f]+$")
    message(FATAL_ERROR "${setting} must be 144 lower-case hex digits of an ECDSA P-256 public key blob "
                        "(starting 4543533120000000)")
  endif()
endfunction()

# Sets out to the key the build carries (empty for none). test_keys lists the
# test keys the build folder has carried before.
function(lc_choose_release_key out shipping release_key test_key test_keys)
  if(test_key)
    lc_check_release_key(LC_RELEASE_TEST_PUBLIC_KEY "${test_key}")
  endif()
  if(release_key)
    lc_check_release_key(LC_RELEASE_PUBLIC_KEY "${release_key}")
  endif()
  if(shipping)
    if(test_key)
      message(FATAL_ERROR "A shipping build cannot carry a test release key: clear LC_RELEASE_TEST_PUBLIC_KEY")
    endif()
    if(NOT release_key)
      message(FATAL_ERROR "A shipping build needs the release key: set LC_RELEASE_PUBLIC_KEY")
    endif()
    list(FIND test_keys "${release_key}" seen_at)
    if(NOT seen_at EQUAL -1)
      message(FATAL_ERROR "LC_RELEASE_PUBLIC_KEY holds a key a test run made; a shipping build needs the release key")
    endif()
  endif()
  if(test_key)
    set(${out} "${test_key}" PARENT_SCOPE)
  else()
    set(${out} "${release_key}" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  lc_choose_release_key(chosen "${LC_SHIPPING_BUILD}" "${LC_RELEASE_PUBLIC_KEY}" "${LC_RELEASE_TEST_PUBLIC_KEY}"
                        "${LC_RELEASE_TEST_KEYS_SEEN}")
  if(chosen)
    message("release key: ${chosen}")
  else()
    message("release key: none")
  endif()
endif()
