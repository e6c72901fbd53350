/*
 * Reads, writes, lays out and numbers the cards of one design document. OpenFile checks the
 * signature and version and passes the rest to LoadFromStream; saving runs from Save or SaveAs
 * through SaveToFile and writeTo to SaveToStream, whose field order the loader must match exactly.
 * The card lists, the option fields and the paper type's label count have to agree, and NewType
 * and LoadFromStream set them together. A newly constructed sheet has no cards until one of these
 * two has run. EmitPageElements turns the same state and the printing settings into the contents
 * of a page.
 */
#include "document/SheetObject.h"

#include "base/BaseContainers.h"
#include "base/ProgramIdentity.h"
#include "base/StreamPrimitives.h"
#include "document/Operation.h"
#include "platform/UserPrompts.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <new>

namespace {

// These bits are stored in design files, so their positions must not change. Rotation 1 with
// separate cards and a back side, for example, gives 1 + 4 + 8 = 13.
enum : quint32 {
    FlagRotationMask = 0x3,
    FlagSeparateCards = 1u << 2,
    FlagBackSide = 1u << 3,
    FlagGridShown = 1u << 4,
    FlagSnapToGrid = 1u << 5,
    FlagSnapToGuides = 1u << 6,
    FlagGridStyle = 1u << 7,
    FlagGuideBarsHidden = 1u << 16,
    FlagMirrored = 1u << 24,
};

// Bytes one guide takes in the stream, its leading reserved word included; readGuides checks the
// stored count against it.
constexpr int GuideRecordSize = 8;

void writeGuides(ByteStream& stream, const TGuideLineList& guides)
{
    WriteReservedWord(stream);
    WriteWord(stream, int(guides.size()));
    for (const TCoordValue& guide : guides) {
        WriteReservedWord(stream);
        guide.SaveToStream(stream);
    }
}

// Reads what writeGuides wrote. The count is checked against the bytes left before memory is
// reserved, so a damaged count ends in a read error and not in a huge allocation: 1000 guides need
// 8000 bytes, and with 200 left the function throws.
TGuideLineList readGuides(ByteStream& stream)
{
    ReadReservedWord(stream);
    const int count = ReadWord(stream);
    if (qint64(count) * GuideRecordSize > stream.remaining())
        throw EReadError(StreamTexts::readError());
    TGuideLineList guides;
    guides.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        ReadReservedWord(stream);
        TCoordValue value;
        value.LoadFromStream(stream);
        guides.push_back(value);
    }
    return guides;
}

void showError(const QString& text)
{
    UserPrompts::instance().error(text);
}

// Compares addresses, not contents, so two cards of equal design stay distinct. The index found
// doubles as the card's slot number on the paper.
int indexOfCard(const TCardObjList& list, const TCardObject& card)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &card)
            return int(i);
    return -1;
}

// Cuts and fills at the end of the list, so the cards of the first slots keep their designs when
// the count changes.
void resizeCards(TCardObjList& list, size_t count, I_CardSheet* sheet)
{
    while (list.size() > count)
        list.pop_back();
    while (list.size() < count)
        list.push_back(CardManager().CardClass(sheet));
}

} // namespace

// ---------------------------------------------------------------------------------------------

TSheetObject::TSheetObject()
    : m_paperType(std::make_unique<TOnePaperType>()), m_printingInfo(PrInfoManager().CreateInfo())
{
}

// The explicit clearing matters because members are destroyed in reverse order of declaration, and
// m_printingInfo is declared after the card lists: left to the compiler, it would be gone before
// the cards.
TSheetObject::~TSheetObject()
{
    // Cards go before the paper type and the settings they may ask about.
    m_back.clear();
    m_front.clear();
}

// --- opening -----------------------------------------------------------------------------------

std::unique_ptr<TSheetObject> TSheetObject::OpenFile(const QString& fileName)
{
    // Failures raised as Exception or bad_alloc in here end as one message box and a null result;
    // a sheet loaded halfway is destroyed on the way out.
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(fileName + QStringLiteral("がオープンできません"));
        MemoryStream stream(file.readAll());
        // readAll returns whatever it got and reports no failure itself, so a read error shows
        // only in the file's error state.
        if (file.error() != QFileDevice::NoError)
            throw EReadError(StreamTexts::readError());
        file.close();

        const QByteArray signature = stream.readBytes(DesignFileSignature.size());
        const int version = ReadWord(stream);
        std::unique_ptr<TSheetObject> sheet = SheetManager().CreateSheet();
        if (signature != DesignFileSignature) {
            // The base class hook throws, which leads to the handler below; only a sheet class
            // that overrides it gets past this line. The old-format bit set next makes Save ask
            // before it overwrites such a file.
            sheet->ImportOldFormat(*sheet, fileName);
            sheet->m_state |= StateOldFormat;
            return sheet;
        }
        // Only newer versions are refused; an older one goes through the same LoadFromStream.
        if (version > DataVersion) {
            showError(SheetTexts::versionMismatch());
            return nullptr;
        }
        sheet->m_fileName = fileName;
        sheet->LoadFromStream(stream);
        return sheet;
    } catch (const Exception& e) {
        showError(e.message() + QLatin1Char('\r') + fileName + SheetTexts::cannotRead());
        return nullptr;
    } catch (const std::bad_alloc&) {
        showError(StreamTexts::outOfMemory() + QLatin1Char('\r') + fileName + SheetTexts::cannotRead());
        return nullptr;
    }
}

// Decides from the suffix, compared without regard to case, and the few header bytes, without
// parsing the body. A file with another suffix, a wrong signature or a newer version is passed to
// CanOpenOldFormat, asked of a temporary sheet because the hook is virtual and this function is
// static.
bool TSheetObject::CanOpenFile(const QString& fileName)
{
    const QString suffix = QStringLiteral(".") + QFileInfo(fileName).suffix().toUpper();
    if (!QFileInfo(fileName).suffix().isEmpty() && suffix == QStringLiteral(".") + DesignFileType.toUpper()) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(fileName + QStringLiteral("がオープンできません"));
        const QByteArray header = file.read(DesignFileSignature.size() + 2);
        // A file shorter than its header is no design file.
        if (header.size() < DesignFileSignature.size() + 2)
            return false;
        MemoryStream stream(header);
        const QByteArray signature = stream.readBytes(DesignFileSignature.size());
        const int version = ReadWord(stream);
        if (signature == DesignFileSignature && version <= DataVersion)
            return true;
    }
    return SheetManager().CreateSheet()->CanOpenOldFormat(fileName);
}

bool TSheetObject::CanOpenOldFormat(const QString&) const
{
    return false;
}

void TSheetObject::ImportOldFormat(TSheetObject&, const QString&) const
{
    throw ESheetObjectException(SheetTexts::foreignFile());
}

// The first fields are read into locals, so a failure among them leaves the sheet unchanged. From
// the installation of the paper type on, a failure leaves the new layout beside the old cards, so
// a sheet whose loading threw should be discarded.
void TSheetObject::LoadFromStream(ByteStream& stream)
{
    std::unique_ptr<TPaperType> paperType = ReadPaperType(stream);
    const qint32 flags = ReadInteger(stream);
    TCoordValue pitch;
    pitch.LoadFromStream(stream);
    TGuideLineList xGuides = readGuides(stream);
    TGuideLineList yGuides = readGuides(stream);

    // The options decide how many cards follow; the paper type is in place for the cards,
    // which ask their sheet about their slot.
    m_paperType = std::move(paperType);
    setFlags(flags);
    GridPitch = pitch;
    m_xGuides = std::move(xGuides);
    m_yGuides = std::move(yGuides);
    // Nothing in the stream gives the length of this block, so an override must consume exactly
    // what its WriteExtra wrote. It receives the flags as stored, including bits that setFlags
    // does not keep.
    ReadExtra(stream, flags);

    const int count = ReadWord(stream);
    // A paper with 10 labels must bring 10 cards when each slot has its own design, and exactly 1
    // otherwise.
    const int expected = SeparateCards ? m_paperType->GetLabelCount() : 1;
    if (count != expected)
        throw ESheetObjectException(SheetTexts::damaged());

    // One list of shared items for all cards of the file: an item is stored in full the
    // first time and by its index later.
    TSharedItemList shared;
    TCardObjList front;
    TCardObjList back;
    for (int i = 0; i < count; ++i) {
        front.push_back(CardManager().CardClass(this));
        front.back()->LoadFromStream(stream, &shared);
    }
    // The back cards have no count of their own: the front count applies again. They share the
    // item list with the front, so reading them in another order would break the stored indexes.
    if (flags & FlagBackSide) {
        for (int i = 0; i < count; ++i) {
            back.push_back(CardManager().CardClass(this));
            back.back()->LoadFromStream(stream, &shared);
        }
    }
    m_front = std::move(front);
    m_back = std::move(back);
    m_modified = false;
}

void TSheetObject::ReadExtra(ByteStream&, qint32)
{
}

// Counterpart of GetFlags: 13 sets Rotation to 1, turns SeparateCards and BackSide on and all
// other options off. Unknown bits are dropped and so are not written back by GetFlags.
void TSheetObject::setFlags(qint32 value)
{
    const quint32 flags = quint32(value);
    Rotation = int(flags & FlagRotationMask);
    SeparateCards = flags & FlagSeparateCards;
    BackSide = flags & FlagBackSide;
    GridShown = flags & FlagGridShown;
    SnapToGrid = flags & FlagSnapToGrid;
    SnapToGuides = flags & FlagSnapToGuides;
    GridStyle = (flags & FlagGridStyle) ? 1 : 0;
    GuideBarsHidden = flags & FlagGuideBarsHidden;
    Mirrored = flags & FlagMirrored;
}

// --- saving ------------------------------------------------------------------------------------

qint32 TSheetObject::GetFlags() const
{
    // Only two bits are kept, so a Rotation of 4 would be stored as 0. GridStyle is narrower
    // still: any non-zero style comes back as 1.
    quint32 flags = quint32(Rotation) & FlagRotationMask;
    if (SeparateCards)
        flags |= FlagSeparateCards;
    if (BackSide)
        flags |= FlagBackSide;
    if (GridShown)
        flags |= FlagGridShown;
    if (SnapToGrid)
        flags |= FlagSnapToGrid;
    if (SnapToGuides)
        flags |= FlagSnapToGuides;
    if (GridStyle != 0)
        flags |= FlagGridStyle;
    if (GuideBarsHidden)
        flags |= FlagGuideBarsHidden;
    if (Mirrored)
        flags |= FlagMirrored;
    return qint32(flags);
}

void TSheetObject::WriteExtra(ByteStream&, qint32) const
{
}

void TSheetObject::SaveToStream(ByteStream& stream) const
{
    m_paperType->WriteToStream(stream);
    const qint32 flags = GetFlags();
    WriteInteger(stream, flags);
    GridPitch.SaveToStream(stream);
    writeGuides(stream, m_xGuides);
    writeGuides(stream, m_yGuides);
    WriteExtra(stream, flags);
    // The count comes from the list while the flags come from the option fields. If SeparateCards
    // is changed directly and not through NewType, the two can disagree, and LoadFromStream
    // rejects the file as damaged.
    WriteWord(stream, int(m_front.size()));
    // One list of shared items for all cards of the file: an item is stored in full the
    // first time and by its index later.
    TSharedItemList shared;
    for (const auto& card : m_front)
        card->SaveToStream(stream, &shared);
    // The loader expects as many back cards as front cards, so m_back must match m_front in size
    // whenever BackSide is set.
    if (BackSide)
        for (const auto& card : m_back)
            card->SaveToStream(stream, &shared);
}

// Signature and version stay outside SaveToStream because OpenFile consumes them before it calls
// LoadFromStream.
void TSheetObject::writeFile(ByteStream& stream) const
{
    stream.write(DesignFileSignature);
    WriteWord(stream, DataVersion);
    SaveToStream(stream);
}

bool TSheetObject::writeTo(const QString& fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        showError(fileName + QStringLiteral("が作成できません"));
        return false;
    }
    try {
        // The whole file is composed in memory first, so an exception from a card comes before a
        // single byte goes to disk. The target is replaced only by commit.
        MemoryStream stream;
        writeFile(stream);
        if (file.write(stream.data()) != stream.size())
            throw EWriteError(StreamTexts::writeError());
        if (!file.commit())
            throw EWriteError(StreamTexts::writeError());
    } catch (const Exception& e) {
        file.cancelWriting();
        showError(SheetTexts::saveFailed() + QLatin1Char('\r') + e.message());
        return false;
    }
    return true;
}

// Leaves the modified flag and the histories alone; Save and SaveAs reset them after it succeeds.
bool TSheetObject::SaveToFile(const QString& fileName)
{
    if (!writeTo(fileName))
        return false;
    m_fileName = fileName;
    m_state &= ~StateOldFormat;
    return true;
}

bool TSheetObject::Save()
{
    // An untitled sheet has to go through SaveAs first.
    if (m_fileName.isEmpty())
        throw ESheetObjectException(QStringLiteral("TSheetObject.Save"));
    if (m_state & StateOldFormat) {
        // Declining returns false just as a failed save does, and nothing has been written.
        if (UserPrompts::instance().question(SheetTexts::oldFormatQuestion(m_fileName), UserPrompts::YesNo)
            != UserPrompts::IdYes)
            return false;
    }
    if (!SaveToFile(m_fileName))
        return false;
    ResetModified();
    return true;
}

bool TSheetObject::SaveAs(const QString& fileName)
{
    if (!SaveToFile(fileName))
        return false;
    // The name must be in place before ResetModified, which notifies the listeners: one that asks
    // for the title then gets the new one.
    m_fileName = fileName;
    ResetModified();
    return true;
}

bool TSheetObject::SaveAsTemplate(const QString& fileName)
{
    // A copy registered as a template: the sheet stays the document it was, under its own
    // name, so that the next Save does not write into the template.
    return writeTo(fileName);
}

// --- layout ------------------------------------------------------------------------------------

void TSheetObject::NewType(std::unique_ptr<TPaperType> paperType, const TSheetOptions& options)
{
    // A null paper type keeps the installed one, so the options can be changed alone.
    if (paperType && paperType.get() != m_paperType.get())
        m_paperType = std::move(paperType);
    // At least one card remains even if the paper reports no labels. With 10 labels, separate
    // cards and a back side there are 10 front and 10 back cards; switching both options off
    // leaves the first front card and no back card. The modified flag and the listeners are not
    // touched here.
    const size_t slotCount = options.SeparateCards ? size_t(std::max(1, m_paperType->GetLabelCount())) : 1;
    resizeCards(m_front, slotCount, this);
    resizeCards(m_back, options.BackSide ? slotCount : 0, this);
    Rotation = options.Rotation;
    SeparateCards = options.SeparateCards;
    BackSide = options.BackSide;
    Mirrored = options.Mirrored;
}

TSheetOptions TSheetObject::GetOptions() const
{
    TSheetOptions options;
    options.Rotation = Rotation;
    options.SeparateCards = SeparateCards;
    options.BackSide = BackSide;
    options.Mirrored = Mirrored;
    return options;
}

int TSheetObject::GetSlotCount() const
{
    return m_paperType->GetLabelCount();
}

// A single design shared by all slots has index 0, so it gets the geometry of the first slot.
// Mirroring applies to back cards only.
TLabelGeometry TSheetObject::GetCardObjectGeometry(const TCardObject& card) const
{
    bool back = false;
    int index = indexOfCard(m_front, card);
    if (index < 0) {
        index = indexOfCard(m_back, card);
        back = true;
    }
    if (index < 0)
        throw ESheetObjectException(QStringLiteral("TSheetObject.GetCardObjectGeometry"));
    TLabelGeometry geometry;
    m_paperType->GetLabelGeometry(index, Rotation != 0, geometry, Mirrored && back);
    return geometry;
}

bool TSheetObject::IsSingleCardPaper() const
{
    return m_paperType->GetLabelCount() == 1;
}

TCoordRect TSheetObject::GetPrintableRect() const
{
    // Only this paper type carries a printable rectangle of its own; for others the full paper
    // size is used. The result is not turned with Rotation.
    if (const auto* one = dynamic_cast<const TOnePaperType*>(m_paperType.get()))
        return one->PrintableRect;
    return TCoordRect(0, 0, m_paperType->Size.GetX().GetValue(), m_paperType->Size.GetY().GetValue());
}

// --- state -------------------------------------------------------------------------------------

QString TSheetObject::GetTitle() const
{
    QString title;
    if (!m_fileName.isEmpty()) {
        // Only the last suffix is removed: "card.v2.dat" gives "card.v2".
        title = QFileInfo(m_fileName).completeBaseName();
    } else {
        title = SheetTexts::untitled();
        if (!m_sourceName.isEmpty())
            title += QStringLiteral("(") + m_sourceName + QStringLiteral("の複製)");
    }
    if (m_state & StateAddInPrinting)
        title += SheetTexts::addInSuffix();
    return title;
}

bool TSheetObject::HasCardChanges() const
{
    for (const auto& card : m_front)
        if (card->IsModified())
            return true;
    if (BackSide)
        for (const auto& card : m_back)
            if (card->IsModified())
                return true;
    return false;
}

// The sheet's own changes and those of its cards are tracked apart, so both have to be asked.
bool TSheetObject::IsModified() const
{
    return m_modified || HasCardChanges();
}

// Clears the cards' performers along with the flag, so the undo history does not survive a
// successful Save or SaveAs.
void TSheetObject::ResetModified()
{
    m_modified = false;
    ClearUndoHistory();
}

void TSheetObject::ClearUndoHistory()
{
    for (const auto& card : m_front)
        card->GetPerformer().Clear();
    if (BackSide)
        for (const auto& card : m_back)
            card->GetPerformer().Clear();
    NotifyListeners();
}

void TSheetObject::AddListener(I_SheetObjectListener* listener)
{
    // Listeners are not owned and must be removed before they die. Duplicates are not filtered:
    // one added twice is told twice and needs removing twice, while removing an unknown one
    // throws.
    m_listeners.push_back(listener);
}

void TSheetObject::RemoveListener(I_SheetObjectListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        throw Exception(QStringLiteral("TInterfaceList.Remove"));
    m_listeners.erase(it);
}

void TSheetObject::NotifyListeners()
{
    // A listener may remove itself while it is told.
    const std::vector<I_SheetObjectListener*> listeners = m_listeners;
    // A listener removed by another during this round is still in the copy and still gets called,
    // so it must stay alive until the loop ends.
    for (I_SheetObjectListener* listener : listeners)
        listener->SheetChanged(this);
}

void TSheetObject::ReleaseCaches()
{
    // Both lists are visited whatever BackSide says, unlike in ClearUndoHistory.
    for (const auto& card : m_front)
        card->ReleaseCaches();
    for (const auto& card : m_back)
        card->ReleaseCaches();
}

// Count means cards when one design fills all slots, but pages when each slot has its own design.
// A side without cards records nothing.
void TSheetObject::EmitPageElements(I_GraphicsCanvas& recorder, bool frames, int page, bool back)
{
    const TCardObjList& cards = back ? m_back : m_front;
    if (cards.empty() || page < 0)
        return;
    const TPrintingInfo& info = *m_printingInfo;
    // A repeat below 1 would divide by zero: every number is printed once then.
    const qint64 repeat = std::max<qint32>(1, info.Repeat);
    const qint64 start = info.StartNumber;
    const bool rotated = Rotation != 0;
    const bool mirrored = Mirrored && back;
    TDrawingContext context;

    // The background of a card is laid into the printable rectangle of a single-card paper,
    // else into its slot.
    auto backgroundBox = [&](const TLabelGeometry& g) {
        // Slot geometry is in hundredths of a millimetre, so an x of 1050 becomes 10.5.
        if (const auto* one = dynamic_cast<const TOnePaperType*>(m_paperType.get()))
            return one->GetTurnedPrintableRect(rotated, mirrored).GetMillimeters();
        return TFloatRect{float(g.x / 100.0), float(g.y / 100.0), float((g.x + g.width) / 100.0),
                          float((g.y + g.height) / 100.0)};
    };

    if (!SeparateCards) {
        const int slotCount = m_paperType->GetLabelCount();
        // Widened to 64 bits before multiplying, since Count times repeat can exceed 32 bits.
        const qint64 total = qint64(info.Count) * repeat;
        for (int i = 0; i < slotCount; ++i) {
            // With 10 slots, Count 12 and Repeat 2 there are 24 cards. Page 2 starts at card 20,
            // so only the slots with offsets 0 to 3 are filled; card 23 gets number 23 / 2 +
            // start, which is 12 for a start of 1.
            const qint64 cardIndex = qint64(page) * slotCount + m_paperType->GetSlotOrdinalOffset(i);
            // The loop goes on instead of stopping, because a later slot may have a smaller
            // ordinal offset.
            if (cardIndex >= total)
                continue;
            TLabelGeometry geometry;
            m_paperType->GetLabelGeometry(i, rotated, geometry, mirrored);
            context.Number = qint32(cardIndex / repeat + start);
            cards.front()->EmitCardElements(recorder, geometry, &context, frames, backgroundBox(geometry));
        }
    } else if (page < info.Count) {
        // All cards of a page carry the same number, and the repeat counts pages: with Repeat 3
        // and a start of 1, pages 0 to 2 print 1 and pages 3 to 5 print 2.
        for (size_t i = 0; i < cards.size(); ++i) {
            TLabelGeometry geometry;
            m_paperType->GetLabelGeometry(int(i), rotated, geometry, mirrored);
            context.Number = qint32(page / repeat + start);
            cards[i]->EmitCardElements(recorder, geometry, &context, frames, backgroundBox(geometry));
        }
    }
}

// The manager is created on the first call and shared from then on. A replaced factory affects
// only sheets made afterwards, those of OpenFile and CanOpenFile included.
TSheetManager& SheetManager()
{
    static TSheetManager manager;
    return manager;
}
