# Objects are cached between builds and between build folders when ccache is present.
find_program(TAMBORIX_CCACHE ccache)
if(TAMBORIX_CCACHE)
    set(launcher env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1 "${TAMBORIX_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
