#pragma once

// Registers the pictures of the slice and settings dialogs (the support
// illustration and style pictures, the raft picture and the popups' check
// marks). Call once before the first dialog is built.
void initSliceResources();
