// DOS names on host directories.
