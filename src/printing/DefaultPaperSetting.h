#pragma once
// The settings extension that remembers the default paper: the printer (group) and the paper
// name last chosen, as "DefaultPaperGroup" and "DefaultPaperName" in the settings key.

#include "base/Environ.h"

class TEnvPaperExt : public TEnvironExtension {
    VREL_CLASS(TEnvPaperExt, TEnvironExtension)
public:
    // Registry errors leave the values as far as they were read.
    void LoadFromRegistry(Registry& registry) override;
    // Registry errors are ignored.
    void SaveToRegistry(Registry& registry) override;

    QString DefaultPaperGroup;
    QString DefaultPaperName;
};
