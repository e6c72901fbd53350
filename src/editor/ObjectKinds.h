#pragma once
// Registers the drawing-object kinds under their stored class ids, once at start-up.

// Ids: 0 group, 1 line, 2 text, 3 rectangle, 4 ellipse, 5 picture, 6 embedded object. Ids
// of kinds this build does not have yet stay free, so their records are refused as unknown.
void RegisterDrawObjectKinds();
