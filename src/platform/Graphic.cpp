#include "platform/Graphic.h"

Graphic::~Graphic() = default;

void Graphic::SetTransparent(bool value)
{
    if (value != m_transparent) {
        m_transparent = value;
        Changed();
    }
}

void Graphic::Assign(const Graphic& source)
{
    if (source.AssignTo(*this))
        return;
    throw EConvertError(QStringLiteral("グラフィックを代入できません"));
}

bool Graphic::AssignTo(Graphic&) const
{
    return false;
}

void Graphic::Changed()
{
    if (OnChange)
        OnChange();
}
