# The key that signs updates. The upgrader installs or runs a program from
# the update service only when a manifest signed with the private half of
# this Ed25519 key pair names it; the public half is built into the
# upgrader.
#
# NOMI_UPDATE_PUBLIC_KEY:
#   a path   the maker's public key (PEM); the build signs nothing itself
#   empty    a key pair is made in the build folder (build/update-signing/)
#            for the simulated update service, the demo and the tests; its
#            private half stays there and is never staged in NomiBin
#   NONE     no key: the upgrader refuses every program of an update
#
# Results: NOMI_UPDATE_PUBLIC_KEY_HEX (the 32 raw key bytes in hex, empty
# without a key) and NOMI_UPDATE_PRIVATE_KEY (the build's own private key
# file, empty when the key came from outside or there is none).
set(NOMI_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key (PEM file) the upgrader trusts; empty: a key pair made in the build folder; NONE: no key")

set(NOMI_UPDATE_PUBLIC_KEY_HEX "")
set(NOMI_UPDATE_PRIVATE_KEY "")

if(NOMI_UPDATE_PUBLIC_KEY STREQUAL "NONE")
    message(STATUS "Update signing: no key; the upgrader refuses every program of an update")
    return()
endif()

find_program(NOMI_OPENSSL_TOOL openssl REQUIRED)

if(NOMI_UPDATE_PUBLIC_KEY STREQUAL "")
    set(_folder "${CMAKE_BINARY_DIR}/update-signing")
    set(NOMI_UPDATE_PRIVATE_KEY "${_folder}/private.pem")
    set(_public "${_folder}/public.pem")
    if(NOT EXISTS "${NOMI_UPDATE_PRIVATE_KEY}")
        file(MAKE_DIRECTORY "${_folder}")
        file(CHMOD "${_folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        execute_process(COMMAND "${NOMI_OPENSSL_TOOL}" genpkey -algorithm ed25519 -out "${NOMI_UPDATE_PRIVATE_KEY}"
                        RESULT_VARIABLE _rc ERROR_VARIABLE _err)
        if(NOT _rc EQUAL 0)
            message(FATAL_ERROR "Update signing: cannot make a key pair: ${_err}")
        endif()
        file(CHMOD "${NOMI_UPDATE_PRIVATE_KEY}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    if(NOT EXISTS "${_public}")
        execute_process(COMMAND "${NOMI_OPENSSL_TOOL}" pkey -in "${NOMI_UPDATE_PRIVATE_KEY}" -pubout -out "${_public}"
                        RESULT_VARIABLE _rc ERROR_VARIABLE _err)
        if(NOT _rc EQUAL 0)
            message(FATAL_ERROR "Update signing: cannot derive the public key: ${_err}")
        endif()
    endif()
else()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NOMI_UPDATE_PUBLIC_KEY}")
    set(_public "${NOMI_UPDATE_PUBLIC_KEY}")
    if(NOT EXISTS "${_public}")
        message(FATAL_ERROR "Update signing: NOMI_UPDATE_PUBLIC_KEY names no file: ${_public}")
    endif()
endif()

# The raw key: the last 32 bytes of the public key's DER form.
set(_der "${CMAKE_BINARY_DIR}/update-signing-public.der")
execute_process(COMMAND "${NOMI_OPENSSL_TOOL}" pkey -pubin -in "${_public}" -outform DER -out "${_der}"
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Update signing: ${_public} is not a public key: ${_err}")
endif()
file(READ "${_der}" _hex HEX)
string(LENGTH "${_hex}" _length)
string(FIND "${_hex}" "2b6570" _ed25519) # the Ed25519 algorithm id 1.3.101.112
if(NOT _length EQUAL 88 OR _ed25519 LESS 0)
    message(FATAL_ERROR "Update signing: ${_public} is not an Ed25519 public key")
endif()
string(SUBSTRING "${_hex}" 24 64 NOMI_UPDATE_PUBLIC_KEY_HEX)
message(STATUS "Update signing: public key ${NOMI_UPDATE_PUBLIC_KEY_HEX}")
