// Placeholder so that a subsystem without sources still builds a library.
