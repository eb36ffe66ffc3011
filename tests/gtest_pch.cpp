// The object the shared precompiled GoogleTest headers are built with; it holds no code.
