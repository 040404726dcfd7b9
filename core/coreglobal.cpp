// Anchor of the core library; its parts live in their own files.
