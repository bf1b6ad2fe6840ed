#pragma once

// Registers the pictures compiled into the editing panels; safe to call more
// than once. The drain-hole panel calls it itself.
void initEditResources();
