#pragma once

// Whether the windowing system blends translucent windows with what lies
// behind them. Without a compositing manager (twm, many tiling window
// managers, plain remote X) the transparent margin of a translucent window
// is shown black, so a shadowed frame must be drawn plain there.
bool windowsComposited();

// The shadow margin a frame uses: its configured width where windows are
// composited, none otherwise.
int frameShadowWidth(int configured, bool composited);
