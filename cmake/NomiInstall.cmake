# The install rules: `cmake --install build --prefix /opt/nomi` lays out a
# café's work folder, the same layout the build stages in build/stage/
# (docs/setup.md goes through it):
#
#   NomiBin/       the programs and libraries of the product (0755), each
#                  finding the others beside it ($ORIGIN); Drosk's pictures
#   NomiConfig/    text containers, print templates, sounds (0700, the
#                  files 0600); a starting Nomi.ini when there is none
#   NomiImage/     the desk's pictures (0755)
#   NomiRealName/  empty, for the real-name vendors' programs (0755)
#   NomiLog/ NomiTemp/ NomiScan/ NomiScreen/ NomiTermLog/
#                  empty, the desk user's alone (0700)
#
# The simulated peers and stand-ins of sim/, the tests, the demo's settings
# and its prepaid cards, and the build's own update-signing key are not
# installed. Files a café changes (Nomi.ini, the voice templates, the seat
# settings, the quick messages and the print templates) are written only
# where none is installed yet: installing a newer build over a café's work
# folder replaces the programs and the texts and keeps its settings.
#
# The rules are made at the end of the configuration (deferred), once every
# folder has made its targets: a product's program or library is a target
# the build stages in NomiBin (nomi_stage_binary) outside sim/ and tests/.

function(_nomi_install_rules)
    set(_exec_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(_public_file OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(_private_file OWNER_READ OWNER_WRITE)

    # NomiBin: the product's programs and libraries.
    nomi_targets_under("${CMAKE_SOURCE_DIR}" all_targets)
    set(product)
    foreach(target IN LISTS all_targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            continue()
        endif()
        get_target_property(source ${target} SOURCE_DIR)
        file(RELATIVE_PATH where "${CMAKE_SOURCE_DIR}" "${source}")
        if(where MATCHES "^(sim|tests|bench)(/|$)")
            continue()
        endif()
        get_target_property(runtime ${target} RUNTIME_OUTPUT_DIRECTORY)
        get_target_property(library ${target} LIBRARY_OUTPUT_DIRECTORY)
        if(runtime STREQUAL NOMI_BIN_DIR OR library STREQUAL NOMI_BIN_DIR)
            list(APPEND product ${target})
        endif()
    endforeach()
    if(NOT product)
        return()
    endif()
    # The installed programs find the libraries beside them, as the staged
    # ones do.
    set_target_properties(${product} PROPERTIES INSTALL_RPATH "\$ORIGIN")
    install(TARGETS ${product}
        RUNTIME DESTINATION NomiBin PERMISSIONS ${_exec_mode}
        LIBRARY DESTINATION NomiBin PERMISSIONS ${_exec_mode})
    if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/drosk/image")
        install(DIRECTORY "${CMAKE_SOURCE_DIR}/drosk/image/" DESTINATION NomiBin/image
            FILE_PERMISSIONS ${_public_file} DIRECTORY_PERMISSIONS ${_exec_mode})
    endif()

    # NomiImage: the desk's pictures.
    install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/images/" DESTINATION NomiImage
        FILE_PERMISSIONS ${_public_file} DIRECTORY_PERMISSIONS ${_exec_mode})

    # NomiConfig: what the product brings is replaced by each install; what
    # the café sets up is written once.
    set(_config "${CMAKE_SOURCE_DIR}/data/NomiConfig")
    file(GLOB _containers "${_config}/*.grc")
    install(FILES ${_containers} "${_config}/STATUS.BMP" "${_config}/Unlock.wav"
        DESTINATION NomiConfig PERMISSIONS ${_private_file})
    file(GLOB_RECURSE _kept RELATIVE "${_config}" "${_config}/NomiTTS.ini" "${_config}/SeatConfig.ini"
         "${_config}/QuickMsg.txt" "${_config}/PrintTemplate/*")
    set(_kept_sources)
    foreach(file IN LISTS _kept)
        list(APPEND _kept_sources "${_config}/${file}")
    endforeach()
    list(APPEND _kept "Nomi.ini")
    list(APPEND _kept_sources "${CMAKE_SOURCE_DIR}/cmake/NomiInstall-Nomi.ini")

    set(_private_folders NomiConfig NomiLog NomiTemp NomiScan NomiScreen NomiTermLog)
    set(_public_folders NomiBin NomiImage NomiRealName)
    install(CODE "
        set(_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        set(_kept \"${_kept}\")
        set(_sources \"${_kept_sources}\")
        foreach(_name IN LISTS _kept)
            list(FIND _kept \"\${_name}\" _index)
            list(GET _sources \${_index} _from)
            set(_to \"\${_root}/NomiConfig/\${_name}\")
            if(EXISTS \"\${_to}\")
                message(STATUS \"Kept: \${_to}\")
            else()
                get_filename_component(_folder \"\${_to}\" DIRECTORY)
                file(MAKE_DIRECTORY \"\${_folder}\")
                file(COPY_FILE \"\${_from}\" \"\${_to}\")
                file(CHMOD \"\${_to}\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
                message(STATUS \"Installing: \${_to}\")
            endif()
        endforeach()
        # The folders and their modes: the desk's keeping places are its
        # user's alone; NomiBin and NomiRealName are read by the café's
        # other programs.
        foreach(_folder ${_private_folders})
            file(MAKE_DIRECTORY \"\${_root}/\${_folder}\")
            file(CHMOD \"\${_root}/\${_folder}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        endforeach()
        file(GLOB_RECURSE _config_folders LIST_DIRECTORIES true \"\${_root}/NomiConfig/*\")
        foreach(_entry IN LISTS _config_folders)
            if(IS_DIRECTORY \"\${_entry}\")
                file(CHMOD \"\${_entry}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
            endif()
        endforeach()
        foreach(_folder ${_public_folders})
            file(MAKE_DIRECTORY \"\${_root}/\${_folder}\")
            file(CHMOD \"\${_root}/\${_folder}\" DIRECTORY_PERMISSIONS ${_exec_mode})
        endforeach()
    ")
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _nomi_install_rules)
