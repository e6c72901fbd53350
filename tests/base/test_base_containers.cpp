/*
 * Exercises the owning containers and the global identity settings, mostly by counting what is
 * alive or referenced before and after each step. The extension tests use a class chain whose
 * constructors and destructors keep a shared counter, and the interface tests read shared_ptr use
 * counts, so ownership shows up as a number. Refusals go through a helper that turns a raised
 * Exception into its message, which is compared with the name of the refusing method. The identity
 * test changes global settings and sets them again before it ends.
 */
#include <gtest/gtest.h>

#include "base/BaseContainers.h"
#include "base/ProgramIdentity.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// Live objects of ExtA and its descendants, which run its constructor and destructor too. Other
// does not touch the counter.
int g_liveExtensions = 0;

class ExtA : public TObjectExtension {
    VREL_CLASS(ExtA, TObjectExtension)
public:
    ExtA() { ++g_liveExtensions; }
    ~ExtA() override { --g_liveExtensions; }
};
class ExtB : public ExtA {
    VREL_CLASS(ExtB, ExtA)
};
class ExtC : public ExtB {
    VREL_CLASS(ExtC, ExtB)
};
class Other : public TObjectExtension {
    VREL_CLASS(Other, TObjectExtension)
};

// Returns the message of the Exception that f raises. The text for a quiet return equals none of
// the expected messages, so a call that raises nothing fails the comparison.
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

} // namespace

TEST(ExtensionList, OneExtensionPerClassOnAThreeClassHierarchy)
{
    const QString refused = QStringLiteral("TExtensionList.addExtension");
    {
        TExtensionList list;
        EXPECT_EQ(list.getCount(), 0);
        EXPECT_EQ(list.findExtension<ExtA>(), nullptr);

        // A base class finds an extension of a derived class.
        EXPECT_EQ(list.addExtension(std::make_unique<ExtB>()), 0);
        ExtA* found = list.findExtension<ExtA>();
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->className(), "ExtB");
        EXPECT_EQ(list.findExtension<ExtB>(), found);
        // The match runs one way: a held ExtB does not answer for its descendant ExtC.
        EXPECT_EQ(list.findExtension<ExtC>(), nullptr);

        // A descendant of a held class is accepted ...
        EXPECT_EQ(list.addExtension(std::make_unique<ExtC>()), 1);
        // ... an ancestor of a held class, or the same class again, is refused and stays with
        // the caller.
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind);
            // Kind 0 is an ancestor of both held classes, kind 1 repeats the held ExtB, and kind 2
            // repeats the held ExtC.
            std::unique_ptr<ExtA> again = kind == 0 ? std::make_unique<ExtA>()
                                        : kind == 1 ? std::make_unique<ExtB>()
                                                    : std::unique_ptr<ExtA>(std::make_unique<ExtC>());
            ExtA* raw = again.get();
            // std::move is only a cast, so the pointer keeps its object if the refusal comes
            // before ownership is taken. The comparison with raw shows that it is still the same
            // object.
            EXPECT_EQ(messageOf([&] { list.addExtension(std::move(again)); }), refused);
            EXPECT_EQ(again.get(), raw);
        }
        EXPECT_EQ(list.getCount(), 2);

        // An unrelated class is its own.
        EXPECT_EQ(list.addExtension(std::make_unique<Other>()), 2);
        EXPECT_STREQ(list.getExtension(2)->className(), "Other");
        EXPECT_EQ(messageOf([&] { list.getExtension(3); }), QStringLiteral("TExtensionList.getExtension"));
        EXPECT_EQ(messageOf([&] { list.getExtension(-1); }), QStringLiteral("TExtensionList.getExtension"));
        EXPECT_EQ(messageOf([&] { list.addExtension(std::unique_ptr<ExtA>()); }), refused);
        // ExtB and ExtC are in the list; the refused objects died at the end of their loop pass.
        EXPECT_EQ(g_liveExtensions, 2);
    }
    // The list frees what it holds.
    EXPECT_EQ(g_liveExtensions, 0);
}

namespace {
struct IListener {
    virtual ~IListener() = default;
    virtual void heard() = 0;
};
struct Listener : IListener {
    int count = 0;
    void heard() override { ++count; }
};
} // namespace

TEST(InterfaceList, CountsIdentityAndRemoval)
{
    auto a = std::make_shared<Listener>();
    auto b = std::make_shared<Listener>();
    TInterfaceList<IListener> list;
    list.Add(a);
    list.Add(b);
    list.Add(a);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(a.use_count(), 3);   // one reference per entry

    // Only the first of the two equal entries goes.
    list.Remove(a.get());
    // Removal closes the gap: a, b, a becomes b, a.
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0).get(), b.get());
    EXPECT_EQ(list.GetItem(1).get(), a.get());
    EXPECT_EQ(list.IndexOf(a.get()), 1);
    EXPECT_EQ(a.use_count(), 2);

    // An absent entry is refused and nothing changes.
    auto c = std::make_shared<Listener>();
    EXPECT_EQ(messageOf([&] { list.Remove(c.get()); }), QStringLiteral("TInterfaceList.Remove"));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.IndexOf(c.get()), -1);
    EXPECT_EQ(messageOf([&] { list.GetItem(2); }), QStringLiteral("TInterfaceList.GetItem"));

    // GetItem hands out a counted copy that outlives the entry.
    auto held = list.GetItem(1);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(a.use_count(), 2);   // a and held
    held->heard();
    EXPECT_EQ(a->count, 1);

    // An object whose life is not counted is kept without being freed.
    Listener form;
    {
        TInterfaceList<IListener> forms;
        // form is a local variable, so a pointer that deleted it when the list dies would be
        // undefined behaviour. The inner block ends the list while form is still needed.
        forms.Add(Uncounted<IListener>(&form));
        forms.GetItem(0)->heard();
    }
    EXPECT_EQ(form.count, 1);
}

namespace {
// Adds the number of held blocks to the caller's counter at each Clear. The counter must outlive
// the list, because destruction writes to it as well.
class CountingList : public TMemorylist {
public:
    explicit CountingList(int* releases) : TMemorylist(8), m_releases(releases) {}
    // Once this part is destroyed, a virtual call from the base destructor no longer reaches this
    // override, so the class clears itself here.
    ~CountingList() override { CountingList::Clear(); }
    void Clear() override
    {
        *m_releases += GetCount();
        // The count is taken before this call empties the list, so clearing again adds 0.
        TMemorylist::Clear();
    }

private:
    int* m_releases;
};
} // namespace

TEST(Memorylist, BlocksAreZeroedAndOwned)
{
    TMemorylist list(100);
    // Later rounds matter because memory freed by Clear may come back still holding 0xA5; a list
    // that did not zero its blocks could pass round 0.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            auto* block = static_cast<unsigned char*>(list.Allocate());
            for (int k = 0; k < 100; ++k)
                ASSERT_EQ(block[k], 0) << "round " << round << " block " << i << " byte " << k;
            std::memset(block, 0xA5, 100);   // dirty it for the next round
        }
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_NE(list.GetBlock(0), list.GetBlock(3));
        list.Clear();
        EXPECT_EQ(list.GetCount(), 0);
    }
    EXPECT_EQ(messageOf([&] { list.GetBlock(0); }), QStringLiteral("TMemorylist.GetBlock"));

    int releases = 0;
    {
        CountingList derived(&releases);
        derived.Allocate();
        derived.Allocate();
    }
    EXPECT_EQ(releases, 2);   // the descendant's Clear ran at destruction
}

TEST(ProgramIdentity, SettingsHaveTheirValues)
{
    // The settings are globals, so they are set here rather than relying on an earlier test.
    SetProgramIdentity();
    EXPECT_EQ(ProgramFolder, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    EXPECT_EQ(ProductName, QStringLiteral("VistrelⅡ"));
    EXPECT_EQ(ProductTitle, QStringLiteral("VistrelⅡ"));
    EXPECT_EQ(ProductCode, QStringLiteral("VREL"));
    EXPECT_EQ(DesignFileType, QStringLiteral("VTD"));
    EXPECT_EQ(CardWord, QStringLiteral("カード"));
    EXPECT_EQ(TemplateLibraryWord, QStringLiteral("テンプレートライブラリ"));
    EXPECT_EQ(DesignFileSignature, QByteArray("J&X-DT"));
    EXPECT_EQ(PrinterDataCode, QByteArray("J&X-PP"));
    EXPECT_EQ(ClipboardHeaderFormatName, QStringLiteral("J&X-KB"));
    EXPECT_EQ(ClipboardDataFormatName, QStringLiteral("J&X-CD"));
    EXPECT_EQ(PluginDataCode, QByteArray("J&X-PI"));
    EXPECT_EQ(HelpFileName, QStringLiteral("Vrel2.hlp"));
    EXPECT_EQ(DataVersion, 400);
    EXPECT_EQ(DesignFileSignature.size(), 6);

    ClearProgramIdentity();
    EXPECT_TRUE(ProductName.isEmpty());
    EXPECT_TRUE(DesignFileSignature.isEmpty());
    EXPECT_EQ(DataVersion, 0);
    SetProgramIdentity();   // leave them set for other tests
}
