// Placeholder for the hardware trace.
