// The one source of the targets that compile the shared precompiled
// headers (cmake/NomiBuildSpeed.cmake): the headers come in through the
// precompiled header itself.
