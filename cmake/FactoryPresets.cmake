# The factory presets, embedded as named resources (filled in with the preset documents).
add_library(tamborix_factory_presets INTERFACE)
