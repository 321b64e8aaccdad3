// Compiled only to make the precompiled header that targets of many files share.
