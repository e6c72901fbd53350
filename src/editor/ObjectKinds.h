#pragma once
// The drawing-object kinds under their stored class ids, registered once at start-up.

#include <QStringList>
#include <vector>

struct TDrawObjClass;
class TOleTransferManager;

// Ids: 0 group, 1 line, 2 text, 3 rectangle, 4 ellipse, 5 picture, 6 embedded object. Ids
// of kinds this build does not have yet are null, so their records are refused as unknown.
std::vector<const TDrawObjClass*> DrawObjectKinds();
// Their display names, in the same order.
QStringList DrawObjectKindNames();

// Binds the clipboard's foreign flavours to the kinds they paste as (pictures, embedded
// objects, text), skipping kinds this build does not have yet. Once per manager.
void BindTransferFlavors(TOleTransferManager& manager);

// Registers the kinds, their modifiers and their clipboard flavours; needs the program's
// identity settings.
void RegisterDrawObjectKinds();
