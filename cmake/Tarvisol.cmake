# Build rules shared by every layer.

set(TARVISOL_WARNINGS -Wall -Wextra)
if(TARVISOL_WERROR)
    list(APPEND TARVISOL_WARNINGS -Werror)
endif()

if(TARVISOL_SANITIZE)
    # Line tables are enough for sanitizer reports and keep the objects small.
    add_compile_options(-g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    if(TARVISOL_FUZZ_TARGETS)
        # The same objects serve the tests and the fuzz targets.
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
endif()
if(TARVISOL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# tarvisol_write_if_changed(path content)
# Writes a file that the configure step generates only when its content
# changes: a rewritten file would make every configure recompile and relink.
function(tarvisol_write_if_changed path content)
    if(EXISTS ${path})
        file(READ ${path} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${path} "${content}")
endfunction()

# tarvisol_automoc_follows_sources(target sources)
# Moc runs again when a globbed unit appears or goes. With Ninja, moc's stamp
# depends only on the headers it saw last time, so a build folder that already
# ran moc would not notice a new Q_OBJECT header (the new class would then have
# no meta-object and the link fail): a changed list of sources removes the stamp.
function(tarvisol_automoc_follows_sources target sources)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/automoc-sources/${target}.txt)
    string(REPLACE ";" "\n" content "${sources}\n")
    if(EXISTS ${list})
        file(READ ${list} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${list} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
endfunction()

# tarvisol_library(target folder deps... [EXCLUDE paths...])
# One static library per layer folder; every .cpp below the folder belongs to it,
# so a new unit needs no change here.
function(tarvisol_library target folder)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}")
    endforeach()
    if(NOT sources)
        # A layer without units yet still gives a linkable target.
        set(placeholder ${CMAKE_BINARY_DIR}/placeholders/${target}.cpp)
        tarvisol_write_if_changed(${placeholder} "// ${target} has no units yet\n")
        set(sources ${placeholder})
    endif()
    add_library(${target} STATIC ${sources})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    tarvisol_automoc_follows_sources(${target} "${sources}")
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/QWCommonPackage/source)
    target_link_libraries(${target} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
    target_compile_options(${target} PRIVATE ${TARVISOL_WARNINGS})
    # Every layer below the user interface compiles with the same definitions,
    # so they share the precompiled headers of the lowest one.
    if(target STREQUAL platform OR target STREQUAL ui)
        tarvisol_precompiled_headers(${target})
    elseif(target STREQUAL updater)
        target_precompile_headers(${target} REUSE_FROM ui)
    else()
        target_precompile_headers(${target} REUSE_FROM platform)
    endif()
endfunction()

# The Qt and standard headers nearly every unit includes, compiled once per target.
set(TARVISOL_PCH_HEADERS <QString> <QByteArray> <QStringList> <QList> <QDateTime> <QFile> <QDir> <QFileInfo>
    <QMutex> <memory> <vector> <functional> <cstdint> <algorithm>)
function(tarvisol_precompiled_headers target)
    target_precompile_headers(${target} PRIVATE ${TARVISOL_PCH_HEADERS} ${ARGN})
endfunction()
