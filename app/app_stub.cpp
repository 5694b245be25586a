// Placeholder until the window is built.
