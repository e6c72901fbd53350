/*
 * Lookup, admission and block storage for two owning lists; the pointers handed out are borrowed
 * and end with their element.
 */
#include "base/BaseContainers.h"

TObjectExtension* TExtensionList::findExtension(const ClassRef& type) const
{
    for (const auto& item : m_items)
        if (isInstanceOf(*item, type))
            return item.get();
    return nullptr;
}

TObjectExtension* TExtensionList::getExtension(int index) const
{
    if (index < 0 || index >= getCount())
        throw Exception(ContainerTexts::getExtension());
    return m_items[std::size_t(index)].get();
}

void TExtensionList::checkAdd(const TObjectExtension* extension) const
{
    // Null is tested before classType is called on it. A held descendant blocks its base class,
    // but a held base does not block a descendant.
    if (!extension || findExtension(extension->classType()))
        throw Exception(ContainerTexts::addExtension());
}

void* TMemorylist::Allocate()
{
    // make_unique of an array value-initialises it: the block comes out zeroed.
    m_blocks.push_back(std::make_unique<std::byte[]>(m_blockSize));
    // Growth of the vector moves only the owning pointers, so this address stays valid until
    // Clear.
    return m_blocks.back().get();
}

void* TMemorylist::GetBlock(int index) const
{
    if (index < 0 || index >= GetCount())
        throw Exception(ContainerTexts::memoryGetBlock());
    return m_blocks[std::size_t(index)].get();
}

void TMemorylist::Clear()
{
    m_blocks.clear();
}
