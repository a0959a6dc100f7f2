// Holds the precompiled headers the benchmark programs share; it defines nothing.
